/*
 * Collects what the device threads measure and turns it into report figures. Recording appends
 * under one mutex, and the readers take the same mutex and return copies, so callers hold nothing
 * shared. Percentiles are worked out only when asked for, from the full list of latencies.
 */
#include "portal/load/loadstats.h"

#include <algorithm>

const char* LoadKindName(TLoadKind kind) {
    switch (kind) {
    case TLoadKind::Enrol:
        return "enrol";
    case TLoadKind::Check:
        return "check";
    case TLoadKind::Upload:
        return "upload";
    case TLoadKind::File:
        return "file";
    case TLoadKind::Import:
        return "import";
    case TLoadKind::GeoGet:
        return "geocode-get";
    case TLoadKind::GeoPost:
        return "geocode-post";
    default:
        return "?";
    }
}

// Failed requests count in the latencies too. Only the first 10 error texts are kept, while the
// counters go on.
void TLoadStats::Record(TLoadKind kind, double ms, bool ok, const QString& error) {
    std::lock_guard guard(Mutex);
    const auto k = static_cast<size_t>(kind);
    Latencies[k].push_back(ms);
    if (!ok) {
        ++Errors[k];
        if (ErrorTexts.size() < 10)
            ErrorTexts << QStringLiteral("%1: %2").arg(QString::fromLatin1(LoadKindName(kind)), error);
    }
}

void TLoadStats::AckRows(qint64 device, const QVector<qint64>& rows) {
    std::lock_guard guard(Mutex);
    // A set, so a row acknowledged twice counts once.
    for (qint64 r : rows)
        AckedRows.insert({device, r});
}

void TLoadStats::AckFile(qint64 device, qint64 row) {
    std::lock_guard guard(Mutex);
    AckedFiles.insert({device, row});
}

// Takes the list by value, so sorting leaves the recorded order alone.
TLoadFigures TLoadStats::figuresOf(std::vector<double> ms, qint64 errors) {
    TLoadFigures f;
    f.Requests = static_cast<qint64>(ms.size());
    f.Errors = errors;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    // With 10 values, 0.50 picks index 5 and both 0.95 and 0.99 pick index 9, the largest.
    const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    f.P50 = at(0.50);
    f.P95 = at(0.95);
    f.P99 = at(0.99);
    f.Max = ms.back();
    return f;
}

TLoadFigures TLoadStats::Figures(TLoadKind kind) const {
    std::lock_guard guard(Mutex);
    const auto k = static_cast<size_t>(kind);
    return figuresOf(Latencies[k], Errors[k]);
}

TLoadFigures TLoadStats::Total() const {
    std::lock_guard guard(Mutex);
    // Percentiles of separate kinds cannot be combined, so the latencies are merged first.
    std::vector<double> all;
    qint64 errors = 0;
    for (size_t k = 0; k < kLoadKinds; ++k) {
        all.insert(all.end(), Latencies[k].begin(), Latencies[k].end());
        errors += Errors[k];
    }
    return figuresOf(std::move(all), errors);
}

QSet<QPair<qint64, qint64>> TLoadStats::Rows() const {
    std::lock_guard guard(Mutex);
    return AckedRows;
}

QSet<QPair<qint64, qint64>> TLoadStats::Files() const {
    std::lock_guard guard(Mutex);
    return AckedFiles;
}

QStringList TLoadStats::FirstErrors() const {
    std::lock_guard guard(Mutex);
    return ErrorTexts;
}
