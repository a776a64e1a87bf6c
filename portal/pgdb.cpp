/*
 * Runs the portal's SQL over one libpq connection and turns the answers into rows of QVariant.
 * Exec goes through Query, which rewrites the parameter marks, packs the values into parallel
 * arrays, sends them and converts the cells by column type; ExecScript sends its text as it is.
 * Open has to succeed first, otherwise both paths fail with "database not open". A failure leaves
 * its text in LastError, and a later success does not clear it, so read it only after a failed
 * call.
 */
#include "portal/pgdb.h"

#include <QRegularExpression>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace {

// Type numbers of the columns converted (pg_type.oid).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

// Works on plain text: "a=?1 AND b=?12" becomes "a=$1 AND b=$12". It knows nothing of SQL quoting,
// so keep a question mark followed by digits out of string literals.
QString placeholders(const QString& sql) {
    static const QRegularExpression mark(QStringLiteral("\\?(\\d+)"));
    QString out = sql;
    out.replace(mark, QStringLiteral("$\\1"));
    return out;
}

// Cells arrive as text because Query asks for text results. NULL is tested first, since PQgetvalue
// returns an empty string for it.
QVariant valueOf(PGresult* res, int row, int col) {
    if (PQgetisnull(res, row, col))
        return QVariant();
    const char* text = PQgetvalue(res, row, col);
    const int length = PQgetlength(res, row, col);
    switch (PQftype(res, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
        return QVariant(QByteArray(text, length).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray(text, length).toDouble());
    case kBool:
        // Booleans become the integers 1 and 0, so callers handle them like the integer columns.
        return QVariant(qlonglong(text[0] == 't' ? 1 : 0));
    case kBytea: {
        size_t n = 0;
        // libpq allocates the decoded buffer; the QByteArray copies it before PQfreemem releases
        // it.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n));
        PQfreemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(text, length));
    }
}

} // namespace

TPortalPostgres::~TPortalPostgres() {
    Close();
}

bool TPortalPostgres::IsUrl(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

bool TPortalPostgres::Open(const QString& conninfo) {
    Close();
    Conn = PQconnectdb(conninfo.toUtf8().constData());
    if (!Conn || PQstatus(Conn) != CONNECTION_OK) {
        // A failed connection still yields an object that holds the message, so the text is copied
        // before Close frees it. Null means libpq could not allocate one.
        LastError = Conn ? QString::fromUtf8(PQerrorMessage(Conn)).trimmed() : QStringLiteral("out of memory");
        Close();
        return false;
    }
    // Quiet about notices (such as "already exists, skipping").
    PQsetNoticeProcessor(
        Conn, [](void*, const char*) {}, nullptr);
    return true;
}

void TPortalPostgres::Close() {
    if (Conn) {
        PQfinish(Conn);
        Conn = nullptr;
    }
}

bool TPortalPostgres::Exec(const QString& sql, const QVector<QVariant>& params) {
    bool ok = false;
    Query(sql, params, &ok);
    return ok;
}

// PQexec runs the statements as one transaction unless the text has its own BEGIN or COMMIT, and
// returns the last result. LastChanges stays as it was.
bool TPortalPostgres::ExecScript(const QString& sql) {
    if (!Conn) {
        LastError = QStringLiteral("database not open");
        return false;
    }
    PGresult* res = PQexec(Conn, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(res);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok)
        LastError = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    PQclear(res);
    return ok;
}

QVector<TPortalDb::Row> TPortalPostgres::Query(const QString& sql, const QVector<QVariant>& params, bool* ok) {
    QVector<Row> rows;
    if (ok)
        *ok = false;
    LastChanges = 0;
    if (!Conn) {
        LastError = QStringLiteral("database not open");
        return rows;
    }
    // The strings own the bytes until PQexecParams returns. They are sized up front, because
    // growing the vector could move them and leave the pointers dangling.
    std::vector<std::string> values(static_cast<size_t>(params.size()));
    // An entry left null is sent as SQL NULL.
    std::vector<const char*> pointers(values.size(), nullptr);
    std::vector<int> lengths(values.size(), 0), formats(values.size(), 0);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        const auto k = static_cast<size_t>(i);
        if (!v.isValid() || v.isNull())
            continue; // NULL
        QByteArray bytes;
        if (v.typeId() == QMetaType::QByteArray) {
            bytes = v.toByteArray();
            formats[k] = 1;
        } else if (v.typeId() == QMetaType::Bool) {
            // Both integer and boolean columns accept "1" and "0"; the "true" of toString would
            // fail for an integer.
            bytes = v.toBool() ? QByteArray("1") : QByteArray("0");
        } else if (v.typeId() == QMetaType::Double) {
            // Seventeen significant digits bring a double back unchanged.
            bytes = QByteArray::number(v.toDouble(), 'g', 17);
        } else {
            bytes = v.toString().toUtf8();
        }
        values[k].assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        pointers[k] = values[k].data();
        lengths[k] = static_cast<int>(values[k].size());
    }
    const QByteArray text = placeholders(sql).toUtf8();
    // The null type list lets the server infer the types; the final 0 asks for text results, which
    // valueOf relies on.
    PGresult* res = PQexecParams(Conn, text.constData(), static_cast<int>(params.size()), nullptr, pointers.data(),
                                 lengths.data(), formats.data(), 0);
    const ExecStatusType st = PQresultStatus(res);
    const bool good = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!good) {
        LastError = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    } else {
        // For a SELECT this is the number of rows returned; a command without a count gives an
        // empty string, hence 0.
        LastChanges = QByteArray(PQcmdTuples(res)).toInt();
        const int n = PQntuples(res), cols = PQnfields(res);
        rows.reserve(n);
        for (int r = 0; r < n; ++r) {
            Row row;
            row.reserve(cols);
            for (int c = 0; c < cols; ++c)
                row.append(valueOf(res, r, c));
            rows.append(row);
        }
    }
    PQclear(res);
    if (ok)
        *ok = good;
    return rows;
}
