#pragma once
// Runs one SQL text on an in-memory SQLite database and reports what SQLite made
// of it: whether it compiled, whether anything followed the first statement, and
// the first row's first column (as text) and name.
#include <QString>

#include <sqlite3.h>

struct TSqlProbe {
    bool Compiled = false;
    bool Tail = false; // more than whitespace after the first statement
    int Columns = 0;
    bool IsNull = true;
    QString Text;       // first column of the first row
    QString ColumnName; // name of the first column
};

inline sqlite3* ProbeDatabase() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        return d;
    }();
    return db;
}

inline TSqlProbe ProbeSql(const QString& sql) {
    TSqlProbe r;
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    const int bytes = static_cast<int>(sql.size() * 2);
    if (sqlite3_prepare16_v2(ProbeDatabase(), sql.utf16(), bytes, &stmt, &tail) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return r;
    }
    r.Compiled = true;
    const qsizetype used = (static_cast<const char*>(tail) - reinterpret_cast<const char*>(sql.utf16())) / 2;
    r.Tail = !sql.mid(used).trimmed().isEmpty();
    r.Columns = sqlite3_column_count(stmt);
    if (r.Columns > 0) {
        r.ColumnName = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(stmt, 0)));
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
            r.IsNull = false;
            const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
            r.Text = QString::fromUtf16(p, sqlite3_column_bytes16(stmt, 0) / 2);
        }
    }
    sqlite3_finalize(stmt);
    return r;
}
