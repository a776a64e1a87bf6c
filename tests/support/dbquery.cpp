/*
 * Opens a connection per call, runs one statement and closes again, handing failures of a query
 * back as text in the result so that an assertion shows them.
 */
#include "support/dbquery.h"

#include "data/mobiledb.h"
#include "data/sqlquery.h"

QStringList QueryColumn(const QString& dbFile, const QString& sql) {
    TMobileDB db(dbFile);
    db.SetCrashSafe(false);
    QStringList out;
    if (!db.Connect())
        return {QStringLiteral("<connect failed>")};
    TSQLQuery* q = db.CreateDataSet();
    // AsString and IsNull count columns from 1.
    if (q->Open(sql))
        for (; !q->Eof(); q->Next())
            out << (q->IsNull(1) ? QStringLiteral("<null>") : q->AsString(1));
    else
        out << QStringLiteral("<error %1>").arg(q->ErrorMessage());
    db.DestroyDataSet(q);
    db.Disconnect();
    return out;
}

QString QueryScalar(const QString& dbFile, const QString& sql) {
    // No rows give an empty string; a failure gives its marker text.
    return QueryColumn(dbFile, sql).value(0);
}

bool ExecOn(const QString& dbFile, const QString& sql) {
    TMobileDB db(dbFile);
    if (!db.Connect())
        return false;
    const bool ok = db.ExecSQLStatement(sql);
    db.Disconnect();
    return ok;
}
