#pragma once
// Reads and writes a database file on a connection of its own, for assertions.
#include <QString>
#include <QStringList>

// Runs one statement and returns the first column of every row (NULL as "<null>",
// "<connect failed>" or "<error …>" when it cannot run).
QStringList QueryColumn(const QString& dbFile, const QString& sql);
QString QueryScalar(const QString& dbFile, const QString& sql);
// Runs one statement that yields no rows.
bool ExecOn(const QString& dbFile, const QString& sql);
