#pragma once
// One program instance per data folder. The instance that holds the data folder
// keeps an exclusive lock on "tamber-mobile.lock" beside the databases for as long
// as it lives; a second instance on the same folder cannot take it and must leave
// every file of the folder alone. The lock belongs to the open file, so the system
// releases it when the holder ends in any way (also killed): the file left behind
// by a dead process is simply locked again by the next start.
#include <QString>

class TInstanceLock {
public:
    // The lock file of a data folder (the folder ends with "/").
    static QString LockFileName(const QString& dataFolder);

    explicit TInstanceLock(const QString& dataFolder);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Takes the lock without waiting (the folder is created when missing); true
    // when this object holds it afterwards. Once held, the lock is kept until the
    // object is destroyed.
    bool TryLock();
    bool IsLocked() const { return Fd >= 0; }
    // The process id the holder wrote into the file (0 when unknown).
    qint64 HolderPid() const;

private:
    QString FileName;
    int Fd = -1;
};
