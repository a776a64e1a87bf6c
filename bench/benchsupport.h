#pragma once
// Small helpers the benchmarks share: the median of a series, the process's
// CPU time, and its resident memory from /proc/self/status (Linux).
#include <QFile>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace Bench {

// The median of the values (-1 for none).
inline double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// User plus system CPU seconds of this process so far.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when unreadable.
inline long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts the peak resident size (VmHWM) anew at the current size and returns that size in kB.
inline long ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    f.close();
    return StatusKb("VmRSS:");
}

} // namespace Bench
