/*
 * Tracks which rows of the queue MExport the portal has received and turns that into counts and
 * German status texts. The Record functions write the outcome of uploads and exports to MSendState
 * (one row per file) and MSentExport (one row per confirmed export). The query functions join
 * these tables with the queue, sharing the two waiting conditions so that order states and overall
 * totals agree. Every function that takes the database creates the tables first if needed. Times
 * are local time as text in one sortable format, so they are compared as strings.
 */
#include "core/sendstate.h"

#include "common/datetime.h"
#include "data/basesql.h"
#include "data/sqlquery.h"

#include <QDateTime>
#include <algorithm>

namespace SendState {

namespace {

// In seconds. It caps the retry delay and also bounds the NextTry values that DeferredFileIds
// accepts, so both must use the same limit.
constexpr int kLongestDelay = 3600;

const QString kNow = QStringLiteral("DATETIME('now','localtime')");

// Rows of the queue the portal has not got, as SQL conditions over MExport. Every
// row travels with the queue, superseded ones and those of orders left unfinished
// (Status "2") too. A row counts as carried when the newest confirmed export (which
// held the whole queue) reached its Id and the row was created before that 200: the
// database hands out an Id again once the rows above it are gone, and such a new
// row must not pass for one the portal has. The newest export is read once per
// statement (uncorrelated subqueries).
QString WaitingValue(const QString& t) {
    // With a newest export of MaxId 40, row 38 created before its Sent time is carried, while a
    // row 38 created later still waits. A NULL Created becomes '9999', which sorts after any time,
    // and without an export the limits are 0 and '', so in both cases the row waits. Type 99 falls
    // under neither this condition nor WaitingFile.
    return QStringLiteral("(NOT (%1.DType BETWEEN 50 AND 99) AND NOT (%1.Id<=IFNULL((SELECT MaxId FROM MSentExport "
                          "ORDER BY Id DESC LIMIT 1),0) AND IFNULL(%1.Created,'9999')<=IFNULL((SELECT Sent FROM "
                          "MSentExport ORDER BY Id DESC LIMIT 1),'')))")
        .arg(t);
}
// A file counts as taken when the portal answered 200 to its upload (kept here, or
// as the upload mark "1"/"2"); the state row must name the same file, for the same
// reason as above.
QString WaitingFile(const QString& t) {
    return QStringLiteral("(%1.DType BETWEEN 50 AND 98 AND %1.Id>0 AND IFNULL(%1.Value5,'') NOT IN ('1','2') AND "
                          "NOT EXISTS (SELECT 1 FROM MSendState s WHERE s.Id=%1.Id AND s.File=%1.Value1 AND "
                          "s.Sent IS NOT NULL))")
        .arg(t);
}

// Makes an SQL text literal by doubling single quotes: O'Neil becomes 'O''Neil'.
QString Quoted(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// "YYYY-MM-DD HH:MM:SS" as "dd.mm.yyyy hh:nn".
QString GermanTime(const QString& sqlTime) {
    const QDateTime t = QDateTime::fromString(sqlTime.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

template <class F>
bool ForRows(TBaseSQL& db, const QString& statement, F&& f) {
    // The dataset is destroyed before returning, so f must copy what it needs from the row.
    // Columns are numbered from 1. If the statement fails, f is not called and the result is
    // false.
    TSQLQuery* q = db.CreateDataSet();
    db.SetSQLExecStatement(statement);
    const bool ok = db.ExecSQL(q) && q->Active();
    if (ok)
        for (; !q->Eof(); q->Next())
            f(*q);
    db.DestroyDataSet(q);
    return ok;
}

// Attempts so far for the file row; a state row of another file under the same Id
// (an Id handed out again) starts from nothing.
int Attempts(TBaseSQL& db, qint64 id, const QString& file) {
    return db.ExecSQLScalar(QStringLiteral("SELECT Attempts FROM MSendState WHERE Id=%1 AND IFNULL(File,'')=%2")
                                .arg(id)
                                .arg(Quoted(file)))
        .toInt();
}

QString Count(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

} // namespace

QString ErrorClassKey(TErrorClass c) {
    switch (c) {
    case TErrorClass::Offline:
        return QStringLiteral("offline");
    case TErrorClass::TLS:
        return QStringLiteral("tls");
    case TErrorClass::Refused:
        return QStringLiteral("refused");
    case TErrorClass::PortalError:
        return QStringLiteral("portal");
    case TErrorClass::FileMissing:
        return QStringLiteral("missing");
    // Local leaves the switch and shares the final return, which also catches a value outside the
    // enum.
    case TErrorClass::Local:
        break;
    }
    return QStringLiteral("local");
}

// Takes the keys made by ErrorClassKey, so a new class needs an entry in both. An unknown or empty
// key gives an empty text, and OrderStateText then leaves out the bracket.
QString ErrorClassText(const QString& key) {
    if (key == QLatin1String("offline"))
        return QStringLiteral("keine Verbindung");
    if (key == QLatin1String("tls"))
        return QStringLiteral("sichere Verbindung fehlgeschlagen");
    if (key == QLatin1String("refused"))
        return QStringLiteral("vom Portal abgelehnt");
    if (key == QLatin1String("portal"))
        return QStringLiteral("Fehler im Portal");
    if (key == QLatin1String("missing"))
        return QStringLiteral("Datei fehlt");
    if (key == QLatin1String("local"))
        return QStringLiteral("Speicherfehler auf dem Gerät");
    return QString();
}

int RetryDelaySeconds(int attempts) {
    if (attempts <= 1)
        return 60;
    // One attempt gives 60 seconds, two give 120, six give 1920; seven would give 3840 and are cut
    // to 3600. Limiting the doublings also keeps the shift from overflowing at high counts.
    const int doublings = std::min(attempts - 1, 6); // 60 * 2^6 > 3600
    return std::min(60 << doublings, kLongestDelay);
}

bool Ensure(TBaseSQL& db) {
    return db.ExecSQLStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS MSendState(Id INTEGER PRIMARY KEY, "
                                              "File TEXT, Attempts INTEGER NOT NULL DEFAULT 0, ErrorClass TEXT, "
                                              "ErrorText TEXT, LastTry TEXT, NextTry TEXT, Sent TEXT)")) &&
           db.ExecSQLStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS MSentExport(Id INTEGER PRIMARY KEY, "
                                              "Sent TEXT NOT NULL, MaxId INTEGER NOT NULL)"));
}

bool RecordFileSent(TBaseSQL& db, qint64 id, const QString& file) {
    if (!Ensure(db))
        return false;
    // Has to be read before the statement below, which replaces the row holding the old count.
    const int attempts = Attempts(db, id, file) + 1;
    // REPLACE drops the old row, so the columns not listed here (ErrorClass, ErrorText, NextTry)
    // fall back to NULL and an earlier failure leaves no trace.
    return db.ExecSQLStatement(QStringLiteral("INSERT OR REPLACE INTO MSendState(Id,File,Attempts,LastTry,Sent) "
                                              "VALUES(%1,%2,%3,%4,%4)")
                                   .arg(id)
                                   .arg(Quoted(file))
                                   .arg(attempts)
                                   .arg(kNow));
}

bool RecordFileFailure(TBaseSQL& db, qint64 id, const QString& file, TErrorClass c, const QString& text) {
    if (!Ensure(db))
        return false;
    const int attempts = Attempts(db, id, file) + 1;
    // The database computes the time, so it comes from the same clock as the kNow it is later
    // compared with; a third failure in a row gives +240 seconds.
    const QString next =
        QStringLiteral("DATETIME('now','localtime','+%1 seconds')").arg(RetryDelaySeconds(attempts));
    // The text is shortened before it is quoted; the other way round the cut could split a doubled
    // quote or lose the closing one. Sent is NULL, so the file counts as not sent again.
    return db.ExecSQLStatement(QStringLiteral("INSERT OR REPLACE INTO MSendState(Id,File,Attempts,ErrorClass,"
                                              "ErrorText,LastTry,NextTry,Sent) VALUES(%1,%2,%3,%4,%5,%6,%7,NULL)")
                                   .arg(id)
                                   .arg(Quoted(file))
                                   .arg(attempts)
                                   .arg(Quoted(ErrorClassKey(c)), Quoted(text.left(500)), kNow, next));
}

// maxId must be the highest queue Id the export contained, as rows up to it count as carried. The
// steps run in order and a failed one skips the rest. The newest export is the one with the
// highest Id, so trimming to 200 never removes the row the waiting conditions read. The state row
// with Id 0 survives the cleanup although no queue row needs to match it.
bool RecordExportSent(TBaseSQL& db, qint64 maxId) {
    return Ensure(db) &&
           db.ExecSQLStatement(
               QStringLiteral("INSERT INTO MSentExport(Sent,MaxId) VALUES(%1,%2)").arg(kNow).arg(maxId)) &&
           db.ExecSQLStatement(QStringLiteral("DELETE FROM MSentExport WHERE Id NOT IN "
                                              "(SELECT Id FROM MSentExport ORDER BY Id DESC LIMIT 200)")) &&
           // State of rows no longer queued.
           db.ExecSQLStatement(QStringLiteral("DELETE FROM MSendState WHERE Id<>0 AND Id NOT IN (SELECT Id FROM MExport)"));
}

QSet<qint64> SentFileIds(TBaseSQL& db) {
    QSet<qint64> ids;
    if (Ensure(db))
        ForRows(db,
                QStringLiteral("SELECT s.Id FROM MSendState s JOIN MExport e ON e.Id=s.Id AND e.Value1=s.File "
                               "WHERE s.Sent IS NOT NULL"),
                [&](TSQLQuery& q) { ids.insert(q.AsInteger(1)); });
    return ids;
}

// Files whose retry time is still ahead. The upper bound matters when the clock is set back: a
// NextTry more than an hour away cannot come from the current clock, and without the bound a file
// could be held up for as long as the clock was moved.
QSet<qint64> DeferredFileIds(TBaseSQL& db) {
    QSet<qint64> ids;
    if (Ensure(db))
        ForRows(db,
                QStringLiteral("SELECT s.Id FROM MSendState s JOIN MExport e ON e.Id=s.Id AND e.Value1=s.File "
                               "WHERE s.Sent IS NULL AND s.NextTry>%1 AND "
                               "s.NextTry<=DATETIME('now','localtime','+%2 seconds')")
                    .arg(kNow)
                    .arg(kLongestDelay),
                [&](TSQLQuery& q) { ids.insert(q.AsInteger(1)); });
    return ids;
}

QHash<int, TOrderState> OrderStates(TBaseSQL& db) {
    QHash<int, TOrderState> states;
    if (!Ensure(db))
        return states;
    // The fourth column finds the earliest kept export that covers all values of the order. Its
    // MAX calls use only columns of e, so they aggregate over the outer group: for value rows 12
    // and 15 and exports reaching 10, 15 and 20, the export reaching 15 supplies the time,
    // provided it was not sent before the newest row was created. The last column takes the error
    // of the most recently tried unsent file.
    const QString statement =
        QStringLiteral(
            "SELECT e.MOrder,"
            "SUM(CASE WHEN %1 THEN 1 ELSE 0 END),"
            "SUM(CASE WHEN %2 THEN 1 ELSE 0 END),"
            "(SELECT MIN(x.Sent) FROM MSentExport x WHERE x.MaxId>=MAX(CASE WHEN e.DType BETWEEN 50 AND 99 "
            "THEN 0 ELSE e.Id END) AND x.Sent>=MAX(CASE WHEN e.DType BETWEEN 50 AND 99 THEN '' ELSE e.Created END)),"
            "(SELECT MAX(s.Sent) FROM MSendState s JOIN MExport f ON f.Id=s.Id AND f.Value1=s.File "
            "WHERE f.MOrder=e.MOrder),"
            "(SELECT s.ErrorClass FROM MSendState s JOIN MExport f ON f.Id=s.Id AND f.Value1=s.File "
            "WHERE f.MOrder=e.MOrder AND s.Sent IS NULL ORDER BY s.LastTry DESC LIMIT 1) "
            "FROM MExport e WHERE e.MOrder>0 GROUP BY e.MOrder")
            .arg(WaitingValue(QStringLiteral("e")), WaitingFile(QStringLiteral("e")));
    ForRows(db, statement, [&](TSQLQuery& q) {
        TOrderState s;
        s.WaitingValues = static_cast<int>(q.AsInteger(2));
        s.WaitingFiles = static_cast<int>(q.AsInteger(3));
        // An arrival time is set only when nothing waits. Both times are sortable text, so the
        // greater one is the later, and an empty one loses to any time.
        if (s.WaitingValues == 0 && s.WaitingFiles == 0) {
            const QString values = q.AsString(4), files = q.AsString(5);
            s.ArrivedAt = GermanTime(std::max(values, files));
        } else if (s.WaitingFiles > 0) {
            s.LastError = ErrorClassText(q.AsString(6));
        }
        states.insert(static_cast<int>(q.AsInteger(1)), s);
    });
    return states;
}

QString OrderStateText(const TOrderState& s) {
    if (s.WaitingValues == 0 && s.WaitingFiles == 0)
        return s.ArrivedAt.isEmpty() ? QStringLiteral("beim Portal angekommen")
                                     : QStringLiteral("beim Portal angekommen %1").arg(s.ArrivedAt);
    QStringList parts;
    if (s.WaitingValues > 0)
        parts << Count(s.WaitingValues, "Wert", "Werte");
    if (s.WaitingFiles > 0)
        parts << Count(s.WaitingFiles, "Datei", "Dateien");
    // The verb follows the sum, not the single parts: "1 Wert wartet", but "1 Wert, 1 Datei
    // warten".
    const int total = s.WaitingValues + s.WaitingFiles;
    QString text = parts.join(QStringLiteral(", ")) + (total == 1 ? QStringLiteral(" wartet") : QStringLiteral(" warten"));
    if (!s.LastError.isEmpty())
        text += QStringLiteral(" (%1)").arg(s.LastError);
    return text;
}

TPending Pending(TBaseSQL& db) {
    TPending p;
    if (!Ensure(db))
        return p;
    // The statement yields a single row. Values are counted only for rows without an order
    // (MOrder<=0), because waiting values of an order already show in the order count. If the
    // tables cannot be created, the default TPending is returned.
    ForRows(db,
            QStringLiteral("SELECT "
                           "(SELECT COUNT(DISTINCT MOrder) FROM MExport WHERE MOrder>0 AND (%1 OR %2)),"
                           "(SELECT COUNT(*) FROM MExport WHERE %2 AND DType BETWEEN 50 AND 79),"
                           "(SELECT COUNT(*) FROM MExport WHERE %2 AND DType BETWEEN 80 AND 98),"
                           "(SELECT COUNT(*) FROM MExport WHERE MOrder<=0 AND %1)")
                .arg(WaitingValue(QStringLiteral("MExport")), WaitingFile(QStringLiteral("MExport"))),
            [&](TSQLQuery& q) {
                p.Orders = static_cast<int>(q.AsInteger(1));
                p.Photos = static_cast<int>(q.AsInteger(2));
                p.Files = static_cast<int>(q.AsInteger(3));
                p.Values = static_cast<int>(q.AsInteger(4));
            });
    return p;
}

QString PendingText(const TPending& p) {
    QStringList parts;
    if (p.Orders > 0)
        parts << Count(p.Orders, "Auftrag", "Aufträge");
    if (p.Photos > 0)
        parts << Count(p.Photos, "Foto", "Fotos");
    if (p.Files > 0)
        parts << Count(p.Files, "Datei", "Dateien");
    // Loose values are named only when nothing else waits: 2 orders, 1 photo and 3 values read "2
    // Aufträge, 1 Foto noch nicht gesendet", while 3 values alone read "3 Werte noch nicht
    // gesendet".
    if (parts.isEmpty() && p.Values > 0)
        parts << Count(p.Values, "Wert", "Werte");
    if (parts.isEmpty())
        return QStringLiteral("Alle Daten gesendet");
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" noch nicht gesendet");
}

} // namespace SendState
