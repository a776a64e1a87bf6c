#pragma once
// What the portal confirmed and why the rest is not sent yet, kept in two small
// tables of the work database (created on first use; the queue tables keep their
// meaning):
//   MSendState   one row per queued file (Id = its MExport Id, File = its Value1):
//                attempts, class and text of the last error, last and next try, and
//                when the portal answered 200 to its upload (Id 0: the queue export).
//   MSentExport  one row per queue export the portal answered 200 to: when, and the
//                highest MExport Id it carried (every export carries the whole queue,
//                so each row up to that Id created before the 200 has reached the
//                portal).
// Times are the database's local time ("YYYY-MM-DD HH:MM:SS"). All functions take
// the work database connected, with its lock held by the caller.
#include <QHash>
#include <QSet>
#include <QString>

class TBaseSQL;

namespace SendState {

// Classes of a failed upload, stored as text.
enum class TErrorClass { Offline, TLS, Refused, PortalError, FileMissing, Local };
QString ErrorClassKey(TErrorClass c);   // "offline", "tls", "refused", "portal", "missing", "local"
QString ErrorClassText(const QString& key); // German, for the display

// The wait before the next automatic try after the n-th failed one: one minute,
// doubled with each failure, at most an hour.
int RetryDelaySeconds(int attempts);

bool Ensure(TBaseSQL& db);
bool RecordFileSent(TBaseSQL& db, qint64 id, const QString& file);
bool RecordFileFailure(TBaseSQL& db, qint64 id, const QString& file, TErrorClass c, const QString& text);
bool RecordExportSent(TBaseSQL& db, qint64 maxId);
// Ids of file rows whose upload the portal answered 200 (a resumed cycle skips them).
QSet<qint64> SentFileIds(TBaseSQL& db);
// Ids of file rows whose next automatic try lies ahead. A next try more than the
// longest delay ahead (the clock went back) counts as due.
QSet<qint64> DeferredFileIds(TBaseSQL& db);

// Where one order's queued data stands.
struct TOrderState {
    int WaitingValues = 0; // queue rows not carried by a confirmed export
    int WaitingFiles = 0;  // files the portal has not taken
    QString ArrivedAt;     // "dd.mm.yyyy hh:nn" when nothing waits
    QString LastError;     // class text of the newest failure of a waiting file
};
// Every order (MOrder > 0) with queued rows.
QHash<int, TOrderState> OrderStates(TBaseSQL& db);
// "2 Werte, 1 Datei warten" or "beim Portal angekommen 02.01.2027 14:05".
QString OrderStateText(const TOrderState& s);

// What the device still holds unsent, over all orders.
struct TPending {
    int Orders = 0; // orders with waiting values or files
    int Photos = 0; // waiting files of the photo types 50..79
    int Files = 0;  // other waiting files (signatures, scans)
    int Values = 0; // waiting rows without order
};
TPending Pending(TBaseSQL& db);
// "3 Aufträge, 5 Fotos noch nicht gesendet"; "Alle Daten gesendet" when nothing waits.
QString PendingText(const TPending& p);

} // namespace SendState
