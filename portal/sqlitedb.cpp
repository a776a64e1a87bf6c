/*
 * Runs SQL on one SQLite connection and hands results back as rows of QVariant. Exec goes through
 * Query, which takes a statement from the cache or compiles one, binds the parameters, steps
 * through the rows and gives the statement back through release. The cached statements belong to
 * the open connection, so Close finalizes them before it closes the handle, and both Open and the
 * destructor go through Close. Failures are kept as text in LastError, which a later success does
 * not clear.
 */
#include "portal/sqlitedb.h"

#include <sqlite3.h>

#include <cstring>

namespace {

// Binds by position, starting at 1 as SQLite counts. It stops at the first parameter that is
// refused, for example one more than the statement has; Query then reads the reason from the
// connection.
bool bindAll(sqlite3_stmt* stmt, const QVector<QVariant>& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        const int idx = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, idx);
        } else {
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // The buffer b ends with this block while the statement runs later, so
                // SQLITE_TRANSIENT makes SQLite take its own copy. The text case below needs it
                // for the same reason.
                rc = sqlite3_bind_blob64(stmt, idx, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, idx, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, idx, v.toDouble());
                break;
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, idx, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// The pointer has to be fetched before the byte count, because the fetch may convert the value and
// change its length. Both are valid only until the next step, so the bytes are copied into the
// result. NULL becomes an invalid QVariant, which bindAll turns back into NULL.
QVariant columnValue(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt, col);
        const int n = sqlite3_column_bytes(stmt, col);
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        const int n = sqlite3_column_bytes(stmt, col);
        return QVariant(QString::fromUtf8(p, n));
    }
    default:
        return QVariant();
    }
}

} // namespace

TPortalSqlite::~TPortalSqlite() {
    Close();
}

bool TPortalSqlite::Open(const QString& fileName, bool create, bool readOnly) {
    Close();
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite does not accept the create flag together with read-only, so readOnly wins over
    // create, whose default is true.
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &Db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. It carries the message and
        // still has to be closed, so the message is copied first; without a handle the file name
        // must do.
        LastError = Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QStringLiteral("cannot open %1").arg(fileName);
        Close();
        return false;
    }
    sqlite3_busy_timeout(Db, 5000);
    sqlite3_extended_result_codes(Db, 1);
    return true;
}

bool TPortalSqlite::OpenImage(const QByteArray& image) {
    if (!Open(QStringLiteral(":memory:")))
        return false;
    // The buffer has to come from SQLite's allocator: with the flags below, SQLite enlarges it
    // when the database grows and frees it on close.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(image.size())));
    if (!copy) {
        LastError = QStringLiteral("out of memory");
        Close();
        return false;
    }
    std::memcpy(copy, image.constData(), static_cast<size_t>(image.size()));
    const int rc = sqlite3_deserialize(Db, "main", copy, image.size(), image.size(),
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    // There is no free on this path: with FREEONCLOSE SQLite releases the buffer even when the
    // call fails, and a second free here would corrupt the heap.
    if (rc != SQLITE_OK) {
        LastError = QString::fromUtf8(sqlite3_errmsg(Db));
        Close();
        return false;
    }
    return true;
}

// Empty when no database is open or SQLite cannot supply the bytes. SQLite's copy and the returned
// one exist together for a moment, so the peak is twice the size of the database.
QByteArray TPortalSqlite::Image() {
    if (!Db)
        return {};
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(Db, "main", &size, 0);
    if (!bytes)
        return {};
    QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    sqlite3_free(bytes);
    return out;
}

// May be called at any time, also twice. LastError is left alone, which lets the failure paths
// above set it first and then close.
void TPortalSqlite::Close() {
    for (sqlite3_stmt* stmt : std::as_const(Statements))
        sqlite3_finalize(stmt);
    Statements.clear();
    if (Db) {
        sqlite3_close_v2(Db);
        Db = nullptr;
    }
}

bool TPortalSqlite::Exec(const QString& sql, const QVector<QVariant>& params) {
    bool ok = false;
    Query(sql, params, &ok);
    return ok;
}

// Stops at the first statement that fails. What ran before it stays in effect unless the script
// opened a transaction itself.
bool TPortalSqlite::ExecScript(const QString& sql) {
    if (!Db) {
        LastError = QStringLiteral("database not open");
        return false;
    }
    char* err = nullptr;
    if (sqlite3_exec(Db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        LastError = QString::fromUtf8(err ? err : "error");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Without ok a failure looks like an empty result. When a step fails midway, the rows read so far
// are returned with ok false, so callers must look at ok before using them.
QVector<TPortalSqlite::Row> TPortalSqlite::Query(const QString& sql, const QVector<QVariant>& params, bool* ok) {
    QVector<Row> rows;
    if (ok)
        *ok = false;
    if (!Db) {
        LastError = QStringLiteral("database not open");
        return rows;
    }
    sqlite3_stmt* stmt = prepared(sql);
    if (!stmt) {
        LastError = QString::fromUtf8(sqlite3_errmsg(Db));
        return rows;
    }
    if (!bindAll(stmt, params)) {
        LastError = QString::fromUtf8(sqlite3_errmsg(Db));
        release(sql, stmt);
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row row;
        const int n = sqlite3_column_count(stmt);
        row.reserve(n);
        for (int c = 0; c < n; ++c)
            row.append(columnValue(stmt, c));
        rows.append(row);
    }
    const bool good = rc == SQLITE_DONE;
    // The message is copied before release, as later calls on the same connection can replace it.
    if (!good)
        LastError = QString::fromUtf8(sqlite3_errmsg(Db));
    release(sql, stmt);
    if (ok)
        *ok = good;
    return rows;
}

// Takes the statement out of the cache, so each successful call must be paired with release, or
// the statement leaks. Only the first statement of the text is compiled; ExecScript is there for
// several.
sqlite3_stmt* TPortalSqlite::prepared(const QString& sql) {
    if (sqlite3_stmt* stmt = Statements.take(sql))
        return stmt;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(Db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    return stmt;
}

void TPortalSqlite::release(const QString& sql, sqlite3_stmt* stmt) {
    // Kept for the next use of the same text (a statement in use is taken out of
    // the cache, so a nested use prepares its own).
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // At 128 entries nothing is evicted; further statements are just not kept. When a nested use
    // of the same text was released first, its statement is already cached and this one is
    // dropped.
    if (Statements.size() >= 128 || Statements.contains(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    Statements.insert(sql, stmt);
}

qint64 TPortalSqlite::LastInsertId() const {
    return Db ? sqlite3_last_insert_rowid(Db) : 0;
}

int TPortalSqlite::Changes() const {
    return Db ? sqlite3_changes(Db) : 0;
}
