#pragma once
// File steps of the save and configuration operations. Every file that replaces
// another is written under a temporary name beside it and renamed over it, so a
// crash leaves either the old or the new file, never a half one.
#include <QString>

// Copies source to dest atomically (flushed to disk before the rename).
bool CopyFileAtomic(const QString& source, const QString& dest, QString* error = nullptr);
// Copies source to dest atomically, in the kernel and without flushing to disk: for
// files that are rebuilt from others when lost (a killed process still leaves the
// old or the new file). The temporary file is dest + ".new".
bool CopyFileAtomicUnsynced(const QString& source, const QString& dest);
// Flushes a file's content to the disk (fsync); false when it cannot be opened
// or the flush fails.
bool FlushFileToDisk(const QString& fileName);
// Flushes a folder's entries (a rename inside it) to the disk.
bool FlushFolderToDisk(const QString& folder);
// Renames source to dest, replacing dest atomically.
bool MoveFileReplacing(const QString& source, const QString& dest);
// Deletes a database file together with its journal and write-ahead-log siblings.
void RemoveDatabaseFile(const QString& fileName);
// True for a non-empty text of the digits 0-9 only.
bool IsDigitsOnly(const QString& text);
// The last component of a path written with "/" or "\" separators.
QString BareFileName(const QString& path);
// True for SQLite result codes that mean a file is no usable database (not a
// database, corrupt, or without the tables); a busy or unreadable file is none of
// these and must never be replaced.
bool IsDamagedDatabaseCode(int code);
// True when a database file has a write-ahead log that still holds commits (a
// non-empty "-wal" sibling): the file alone is then not the whole database.
bool HasPendingLog(const QString& fileName);
// Moves a database file together with its journal and write-ahead-log siblings
// (each sibling under dest + its suffix). False (nothing moved) when the main file
// or its log could not be moved.
bool MoveDatabaseFile(const QString& source, const QString& dest);
