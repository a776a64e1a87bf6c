/*
 * Starts programs, hands documents to the desktop, and finds and ends processes through the
 * process table. Start and FindProcess store a process id with its start time, and Stop compares
 * that pair with the table before it sends a signal. Execute stores no process, so ending what it
 * opened takes Execute, then FindProcess, then Stop. FindProcess leaves IsRunning alone, and
 * without that flag Stop does nothing.
 */
#include "device/windowsprocess.h"

#include "device/platformopen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>

namespace {

// The program of a command line when it names an executable file, else empty.
QString ExecutableOf(const QString& cmdLine) {
    // The whole text counts as one name, so "/opt/my tool" works unquoted, while "prog arg" is not
    // split into a program and an argument. Text with "://" is left to the URL branch of Execute,
    // since its slashes would make it look like a path.
    const QString text = cmdLine.trimmed();
    if (text.isEmpty() || text.contains(QLatin1String("://")))
        return QString();
    if (text.contains(QLatin1Char('/'))) {
        const QFileInfo info(text);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(text);
}

} // namespace

bool TWindowsProcess::Execute(const QString& cmdLine, int winMode) {
    Q_UNUSED(winMode);
    IsRunning = false;
    try {
        if (cmdLine.isEmpty() || cmdLine.size() > MaxCmdLine)
            return false;
        const QString program = ExecutableOf(cmdLine);
        if (!program.isEmpty()) {
            IsRunning = QProcess::startDetached(program, {});
        } else {
            const QString text = cmdLine.trimmed();
            // An absolute path becomes a file: URL. Other text must bring its own scheme, so a
            // bare "doc.pdf" that is no program ends in false.
            const QUrl url = QDir::isAbsolutePath(text) ? QUrl::fromLocalFile(text) : QUrl(text);
            IsRunning = url.isValid() && !url.scheme().isEmpty() && DesktopOpen(url);
        }
    } catch (...) {
        IsRunning = false;
    }
    return IsRunning;
}

bool TWindowsProcess::Start(const QString& cmdLine) {
    IsRunning = false;
    // The old process is forgotten first, so after a failed Start no earlier id is left for Stop.
    pid_ = 0;
    startTime_ = 0;
    try {
        if (cmdLine.size() > MaxCmdLine)
            return false;
        QStringList args = QProcess::splitCommand(cmdLine);
        if (args.isEmpty())
            return false;
        const QString program = args.takeFirst();
        qint64 pid = 0;
        // Detached: the process outlives this object and the system reaps it.
        if (!QProcess::startDetached(program, args, QString(), &pid) || pid <= 0)
            return false;
        pid_ = pid;
        startTime_ = StartTimeOf(pid);
        IsRunning = true;
    } catch (...) {
        IsRunning = false;
    }
    return IsRunning;
}

bool TWindowsProcess::Stop() {
    if (!IsRunning)
        return false;
    // Cleared before the checks, so a second Stop returns false without sending another signal;
    // pid_ keeps its value.
    IsRunning = false;
    try {
        if (pid_ <= 0)
            return false;
        // Read again just before the signal. 0 means the process is gone or a zombie; 9000 where
        // 5000 was remembered means the id has been reused.
        const quint64 now = StartTimeOf(pid_);
        if (now == 0 || (startTime_ != 0 && now != startTime_))
            return false; // ended (or the id belongs to another process now)
        // SIGTERM is a request that the process may handle or ignore, so true means it was sent,
        // not that the process has ended.
        return ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0;
    } catch (...) {
        return false;
    }
}

bool TWindowsProcess::FindProcess(const QString& exeName) {
    try {
        const QDir proc(ProcFolder);
        // The order is by text, not by number: "10" comes before "9", so the first match need not
        // have the lowest id.
        const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || pid <= 0)
                continue;
            const QString name = ExeNameOf(pid);
            if (!name.isEmpty() && name.toLower() == exeName) {
                // The process may end between reading its name and its start time; the search then
                // goes on. The stored pair changes only on a match, so a failed search keeps the
                // earlier one.
                const quint64 start = StartTimeOf(pid);
                if (start == 0)
                    continue;
                pid_ = pid;
                startTime_ = start;
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

quint64 TWindowsProcess::StartTimeOf(qint64 pid) const {
    QFile stat(QStringLiteral("%1/%2/stat").arg(ProcFolder).arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so
    // the fields are counted from the last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    // Skipping two characters drops the ")" and the blank. "42 (a) b) S 1" is cut after the last
    // ")", which makes "S" the first field.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is the state (field 3), the start time is field 22.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return 0;
    // The list starts at field 3, so field 22 has index 22 - 3 = 19; that is why at least 20
    // entries are required above.
    return fields.at(19).toULongLong();
}

QString TWindowsProcess::ExeNameOf(qint64 pid) const {
    const QString base = QStringLiteral("%1/%2/").arg(ProcFolder).arg(pid);
    QString target = QFile::symLinkTarget(base + QStringLiteral("exe"));
    if (!target.isEmpty()) {
        // Linux adds this 10-character suffix when the executable was removed or replaced while
        // running; without the cut such a process would not be found by its name.
        if (target.endsWith(QLatin1String(" (deleted)")))
            target.chop(10);
        return QFileInfo(target).fileName();
    }
    // Without the right to read the link (another user's process): the first
    // word of the command line.
    QFile cmdline(base + QStringLiteral("cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    // Arguments are separated by NUL bytes. Kernel threads have an empty command line, which gives
    // an empty name that FindProcess skips.
    const QByteArray argv0 = cmdline.read(4096).split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
}
