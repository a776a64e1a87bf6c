#pragma once
// The query cursor: executes one SQL text on a connection and holds the rows it
// yields in memory, so a result stays readable after the statement is finished
// and never keeps the database locked.
#include "common/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <mutex>

struct sqlite3;

// One value of a result row, in SQLite's storage classes.
struct TSQLValue {
    enum Kind { Null, Integer, Float, Text, Blob };
    Kind kind = Null;
    qint64 i = 0;
    double f = 0;
    QByteArray bytes; // UTF-8 text or blob bytes
};

// A value as text the way a cursor's AsString reads it: integers in decimal, floats
// with a dot (FloatToStrDot), text and blob bytes as UTF-8, NULL as the empty text.
QString SQLValueText(const TSQLValue& value);

class TSQLQuery {
public:
    // The cursor runs its statements on *connection (the owner's handle, which may
    // change with reconnects) while holding *mutex. Both may be null: a cursor
    // without a connection fails to open.
    explicit TSQLQuery(sqlite3* const* connection = nullptr, std::recursive_mutex* mutex = nullptr);
    TSQLQuery(const TSQLQuery&) = delete;
    TSQLQuery& operator=(const TSQLQuery&) = delete;

    // Executes every statement of sql in turn; the rows of the last statement that
    // has result columns stay in the cursor, which then stands on its first row.
    // Returns false on an engine error (see ErrorCode/ErrorMessage); the cursor is
    // then closed.
    bool Open(const QString& sql);
    void Close();
    bool Active() const;

    bool First();
    bool Next();
    bool Eof() const; // true after the last row and at once for an empty result
    int RecordCount() const;
    int RecNo() const; // current row, from 1; 0 when closed or empty

    // Columns are numbered from 1.
    int ColumnCount() const;           // -1 when closed
    QString ColumnName(int col) const; // empty when out of range
    // Number of the first column with that name (case-insensitive); 0 when there
    // is none, -1 when closed.
    int ColumnIndex(const QString& name) const;
    QString ColumnDeclType(int col) const; // declared type ("INTEGER", "TEXT", ...) or empty
    // "c" text, "n" number, "d" date/time, "s" other (blob), "u" unknown or closed.
    QString ColumnTypeLetter(int col) const;

    // Typed readers of the current row. ok (when given) is false when the cursor is
    // closed, at EOF, the column does not exist or the value does not convert; the
    // reader then returns its empty value. NULL reads as the empty value with ok true.
    QString AsString(int col, bool* ok = nullptr) const;
    qint64 AsInteger(int col, bool* ok = nullptr) const;
    double AsFloat(int col, bool* ok = nullptr) const;
    // Text in SQLite's "yyyy-MM-dd hh:mm[:ss[.zzz]]" form (a "T" may separate date
    // and time, the time may be missing) or a number (a day count) as TDateTime.
    TDateTime AsDateTime(int col, bool* ok = nullptr) const;
    QByteArray AsBytes(int col, bool* ok = nullptr) const; // blob bytes or UTF-8 of text/number
    bool IsNull(int col) const;
    TSQLValue Value(int col) const;

    QString AsString(const QString& name, bool* ok = nullptr) const;
    qint64 AsInteger(const QString& name, bool* ok = nullptr) const;
    double AsFloat(const QString& name, bool* ok = nullptr) const;
    TDateTime AsDateTime(const QString& name, bool* ok = nullptr) const;
    QByteArray AsBytes(const QString& name, bool* ok = nullptr) const;

    // Engine code and message of the last failed Open (0 / empty after success).
    int ErrorCode() const;
    QString ErrorMessage() const;

private:
    const TSQLValue* cell(int col) const;

    sqlite3* const* Connection_;
    std::recursive_mutex* Mutex_;
    bool Active_ = false;
    int Row_ = 0; // 0-based index of the current row
    QStringList Names_;
    QStringList DeclTypes_;
    QVector<QVector<TSQLValue>> Rows_;
    int ErrorCode_ = 0;
    QString ErrorMessage_;
};

// Runs every statement of sql on db. When rows is given it receives the columns and
// rows of the last statement that has result columns. changes receives the rows
// changed by the last statement without result columns (-1 when the last statement
// yields rows). Returns the engine's error code (0 on success) and its message.
int ExecuteSQLiteText(sqlite3* db, const QString& sql, QStringList* names, QStringList* declTypes,
                      QVector<QVector<TSQLValue>>* rows, int* changes, QString* errorMessage);
