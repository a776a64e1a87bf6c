#include "core/instancelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString TInstanceLock::LockFileName(const QString& dataFolder) {
    return dataFolder + QStringLiteral("tamber-mobile.lock");
}

TInstanceLock::TInstanceLock(const QString& dataFolder) : FileName(LockFileName(dataFolder)) {}

TInstanceLock::~TInstanceLock() {
    if (Fd >= 0)
        ::close(Fd); // releases the lock; the file stays for the next start
}

bool TInstanceLock::TryLock() {
    if (Fd >= 0)
        return true;
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    // Close-on-exec: a program started from here (camera, support tools) must not
    // keep the folder locked after this process has ended.
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The holder's process id, for the message of a second start and for support.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    Fd = fd;
    return true;
}

qint64 TInstanceLock::HolderPid() const {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}
