/*
 * Replaces, flushes, moves and removes files, and answers small questions about names, digits and
 * SQLite result codes. Both copy routines fill a temporary file first and rename it over the
 * destination last, so a failed copy leaves the old destination in place. The database routines
 * handle a main file together with its suffixed siblings, because SQLite finds a log by the name
 * of its database. No state is kept between calls.
 */
#include "core/fileops.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <filesystem>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

bool CopyFileAtomic(const QString& source, const QString& dest, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QSaveFile out(dest);
    // Unbuffered: QSaveFile notices a write the disk refuses (full) only when it
    // happens in write() itself; the buffered tail of a file was lost unnoticed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // One 1 MiB block is reused, so memory use does not grow with the file; its uninitialized
    // bytes never reach the output because just the n bytes read are written.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        // A short write counts as a failure too, otherwise a truncated copy could be committed.
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            if (error)
                *error = n < 0 ? in.errorString() : out.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
    }
    in.close();
    // Until commit() succeeds, dest still has its former content.
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool CopyFileAtomicUnsynced(const QString& source, const QString& dest) {
    namespace fs = std::filesystem;
    const fs::path from(QFile::encodeName(source).toStdString());
    // The temporary file sits in dest's own folder because a rename cannot cross file systems.
    const fs::path temp(QFile::encodeName(dest + QStringLiteral(".new")).toStdString());
    const fs::path to(QFile::encodeName(dest).toStdString());
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(temp, to, ec);
    // The rename is skipped after a failed copy, so this one test covers both steps.
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool FlushFileToDisk(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite))
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return file.flush();
#endif
}

bool FlushFolderToDisk(const QString& folder) {
#ifdef Q_OS_UNIX
    // A folder cannot be opened for writing; a read-only descriptor is enough for fsync.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    (void)folder;
    return true;
#endif
}

bool MoveFileReplacing(const QString& source, const QString& dest) {
    if (!QFile::exists(source))
        return false;
    // rename(2) replaces the target in one step.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(dest).constData()) == 0;
}

void RemoveDatabaseFile(const QString& fileName) {
    QFile::remove(fileName);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(fileName + QLatin1String(suffix));
}

// Signs, blanks and non-ASCII digits are refused, which QChar::isDigit would partly accept.
bool IsDigitsOnly(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString BareFileName(const QString& path) {
    // The later separator of either kind wins: "a/b\c.db" gives "c.db", and a trailing separator
    // gives an empty name.
    const qsizetype i = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? path : path.mid(i + 1);
}

bool IsDamagedDatabaseCode(int code) {
    // Extended codes carry the primary code in the low byte: 267 & 0xff is 11, so it counts as
    // corrupt.
    const int primary = code & 0xff;
    return primary == 26 /*NOTADB*/ || primary == 11 /*CORRUPT*/ || primary == 1 /*no such table*/;
}

bool HasPendingLog(const QString& fileName) {
    const QFileInfo wal(fileName + QStringLiteral("-wal"));
    return wal.exists() && wal.size() > 0;
}

bool MoveDatabaseFile(const QString& source, const QString& dest) {
    // The main file first, then its log: a kill in between leaves the log under the
    // old name, where the start-up keeps it aside (it never deletes a stray log).
    if (!MoveFileReplacing(source, dest))
        return false;
    const QString wal = QStringLiteral("-wal");
    if (QFile::exists(source + wal) && !MoveFileReplacing(source + wal, dest + wal)) {
        MoveFileReplacing(dest, source); // both stay together under the old name
        return false;
    }
    for (const char* suffix : {"-journal", "-shm"})
        if (QFile::exists(source + QLatin1String(suffix)))
            MoveFileReplacing(source + QLatin1String(suffix), dest + QLatin1String(suffix));
    return true;
}
