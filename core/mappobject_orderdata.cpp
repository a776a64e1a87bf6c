// The order data store: current values (MData), the export queue (MExport), the
// opening and closing of orders, services, the write-back into the import database
// and the hand-over of scan results.
#include "common/germanformat.h"
#include "core/dbscope.h"
#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/queuemarks.h"
#include "core/screendrafts.h"
#include "core/storebatchstate.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// A value's key. The unary plus keeps SQLite off the DType index: without
// statistics it took that one, and a data type is shared by every order, so each
// lookup walked the rows of that type across all orders; the MOrder index finds
// the order's few rows.
const QString KeyWhere = QStringLiteral("MOrder=%1 AND +DType=%2 AND Offset1=%3 AND Offset2=%4");
// The leading columns in each SELECT that uses this are MOrder, DType, Offset1 and Offset2, and
// query columns count from 1, so Value1 to Value5 are read as columns 5 to 9. A column added or
// moved here shifts those reads and the value lists of the inserts.
const QString ValueColumns = QStringLiteral("Value1,Value2,Value3,Value4,Value5");

// Breaks text into lines whatever the line end; the pattern names \r\n first so that the pair
// counts as one break. "a\nb\n" gives two lines, and an empty text gives an empty list, not a list
// with one empty line, which lets callers test isEmpty() for "no value".
QStringList SplitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break after the last line
    return lines;
}

} // namespace

// A negative order or offset stands for the current field. The result has one line per value, each
// closed by a line break; a missing row, a failed query and a row of empty values alike give an
// empty string.
QString TMAppObject::GetMData(int dType, int aOrder, int aOffset1, int aOffset2) {
    const int order = aOrder < 0 ? MOrder.load() : aOrder;
    const int offset1 = aOffset1 < 0 ? Offset1.load() : aOffset1;
    const int offset2 = aOffset2 < 0 ? Offset2.load() : aOffset2;
    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return QString();
    TLocalQuery q(*DB0);
    if (!DB0->SQLSelect(QStringLiteral("MOrder,DType,Offset1,Offset2,") + ValueColumns + QStringLiteral(",Status"),
                        QStringLiteral("MData"), KeyWhere.arg(order).arg(dType).arg(offset1).arg(offset2), QString(),
                        q.get()))
        return QString();
    QString result;
    if (!q->Eof()) {
        QStringList values;
        for (int col = 5; col <= 9; ++col)
            values << q->AsString(col);
        // Only empty values at the end are dropped; one in between keeps its line, so line numbers
        // still tell the values apart. Value1 "3", Value2 empty and Value3 "x" become "3\n\nx\n".
        while (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        for (const QString& v : values)
            result += v + QLatin1Char('\n');
    }
    q->Close();
    return result;
}

// ---------------------------------------------------------------- store batch

namespace {
// The result code of the last batch of this object, kept for the message after it ended.
thread_local int LastBatchErrorCode = 0;
} // namespace

// On success the database locks stay with this object until CommitStoreBatch or
// RollbackStoreBatch, so one of the two has to follow. On each failure path the local state is
// destroyed and lets the locks go again.
bool TMAppObject::BeginStoreBatch() {
    // Built before Batch is looked at, because the state takes the locks and Batch may only be
    // read under them.
    auto state = std::make_unique<TStoreBatchState>(SaveLock, *DB0);
    if (Batch || !OwnsDataFolder())
        return false;
    LastBatchErrorCode = 0;
    // The order of the tests matters: a missing data file ends the attempt before a connection is
    // tried, and the transaction is opened last, so no later step can fail and leave it open.
    if (!QFile::exists(DB0->DataSource()) || !DB0->EnsureConnected() || !DB0->BeginTransaction())
        return false;
    Batch = std::move(state);
    return true;
}

// Ends the batch either way: true means everything was stored, false that it was rolled back or
// that no batch was open. Orders finished during the batch reach the import database only from
// here.
bool TMAppObject::CommitStoreBatch() {
    std::lock_guard guard(*DB0);
    if (!Batch)
        return false;
    bool ok = !Batch->Failed;
    if (ok && !DB0->CommitTransaction()) {
        Batch->ErrorCode = DB0->SQLErrorCode();
        ok = false;
    }
    // Covers both a store that failed earlier, where no commit is tried, and a commit that was
    // refused.
    if (!ok)
        DB0->RollbackTransaction();
    // The code noted in the batch comes first, as it belongs to the original failure; the
    // connection's current code is used only if none was noted.
    LastBatchErrorCode = ok ? 0 : (Batch->ErrorCode ? Batch->ErrorCode : DB0->SQLErrorCode());
    // Copied now because the state that owns the list is moved out of Batch next. After a failure
    // the list stays empty, so no order is reported as finished.
    const QList<int> finished = ok ? Batch->FinishedOrders : QList<int>();
    // The state holds the locks: it goes last, after the batch is over.
    std::unique_ptr<TStoreBatchState> state = std::move(Batch);
    // Batch is already empty here but the locks are still held, so SyncImportData reads the
    // committed values before another thread can change them.
    for (int order : finished)
        SyncImportData(order, true);
    return ok;
}

// The finished orders collected in the batch vanish with its state, so the import database never
// hears of them. Without a batch the call does nothing.
void TMAppObject::RollbackStoreBatch() {
    std::lock_guard guard(*DB0);
    if (!Batch)
        return;
    DB0->RollbackTransaction();
    std::unique_ptr<TStoreBatchState> state = std::move(Batch);
}

bool TMAppObject::StoreBatchActive() const {
    std::lock_guard guard(*DB0);
    return Batch != nullptr;
}

bool TMAppObject::StoreBatchFailed() const {
    std::lock_guard guard(*DB0);
    return Batch && Batch->Failed;
}

// After the batch has ended the code comes from a thread-local variable, so it has to be asked for
// on the thread that committed the batch.
int TMAppObject::StoreBatchErrorCode() const {
    std::lock_guard guard(*DB0);
    return Batch ? Batch->ErrorCode : LastBatchErrorCode;
}

bool TMAppObject::StoreBatchRefuses() const {
    std::lock_guard guard(*DB0);
    return Batch && Batch->Failed;
}

// Only the first failure of a batch is recorded; later ones must not replace its code. Outside a
// batch there is nothing to mark, and the caller's return value alone tells of the failure.
void TMAppObject::NoteStoreFailure() {
    std::lock_guard guard(*DB0);
    if (Batch && !Batch->Failed) {
        Batch->Failed = true;
        Batch->ErrorCode = DB0->SQLErrorCode();
    }
}

// ---------------------------------------------------------------- values

bool TMAppObject::SetMData(int dType, const QString& value1, const QString& value2, const QString& value3,
                           const QString& value4, const QString& value5) {
    // The lock covers the test, the store and the failure note together. StoreMData and
    // NoteStoreFailure take it again on the same thread, so it has to be a lock that allows this.
    std::lock_guard guard(*DB0);
    if (Batch && Batch->Failed)
        return false; // a batch whose store failed takes nothing more
    const bool ok = StoreMData(dType, value1, value2, value3, value4, value5);
    if (!ok)
        NoteStoreFailure();
    return ok;
}

// Writes a value for the current order and offsets to up to two places: MData holds one current
// row per key, MExport collects rows for the export. Order 0 and types 50 to 98 go to the queue
// only, type 99 to MData only.
bool TMAppObject::StoreMData(int dType, const QString& value1, const QString& value2, const QString& value3,
                             const QString& value4, const QString& value5) {
    QString v[5] = {value1, value2, value3, value4, value5};
    // A file row's Value5 is its upload mark: a value handed in there moves aside.
    if (QueueMarks::IsFileDType(dType))
        QueueMarks::MoveValueOffMark(v);
    // One snapshot of the key, so a concurrent change of the fields cannot split it.
    const int order = MOrder, offset1 = Offset1, offset2 = Offset2;
    const QString key = KeyWhere.arg(order).arg(dType).arg(offset1).arg(offset2);

    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return false;
    // Quoted once and used by both inserts; the sequence has to match ValueColumns.
    const QString values =
        QStringList{DB0->SQLQuotedString(v[0]), DB0->SQLQuotedString(v[1]), DB0->SQLQuotedString(v[2]),
                    DB0->SQLQuotedString(v[3]), DB0->SQLQuotedString(v[4])}
            .join(QLatin1Char(','));
    // Any status other than NULL marks the MData row as written on the device, which keeps
    // StartMOrder from overwriting it with the portal's value.
    QString status = PlainQuoted(Status1);

    // Both tables change in one transaction: either the value and its queue row are
    // stored (and survive a crash once committed) or neither is.
    TTransaction transaction(*DB0);
    if (order != 0 && (dType < 50 || dType > 98)) {
        TLocalQuery q(*DB0);
        if (!DB0->SQLSelect(QStringLiteral("Id"), QStringLiteral("MData"), key, QString(), q.get()))
            return false;
        bool ok;
        if (q->Eof()) {
            ok = DB0->SQLInsert(QStringLiteral("MData"),
                                QStringLiteral("MOrder,DType,Offset1,Offset2,") + ValueColumns +
                                    QStringLiteral(",Status"),
                                QStringList{QString::number(order), QString::number(dType), QString::number(offset1),
                                            QString::number(offset2), values, status}
                                    .join(QLatin1Char(',')));
        } else {
            // The row is updated by its Id, so the key is searched only once.
            const qint64 id = q->AsInteger(1);
            // The six texts go through a single arg() call, which fills its markers in one pass.
            // Chained calls would also replace a "%2" that happens to stand inside a value.
            ok = DB0->SQLUpdate(QStringLiteral("MData"),
                                QStringLiteral("Value1=%1,Value2=%2,Value3=%3,Value4=%4,Value5=%5,Status=%6")
                                    .arg(DB0->SQLQuotedString(v[0]), DB0->SQLQuotedString(v[1]),
                                         DB0->SQLQuotedString(v[2]), DB0->SQLQuotedString(v[3]),
                                         DB0->SQLQuotedString(v[4]), status),
                                QStringLiteral("Id=%1").arg(id));
        }
        if (!ok)
            return false;
    }

    bool ok = true;
    // Type 99 never enters the queue, and types 10 and 16 do not when Value1 is empty; their MData
    // row has been changed by then all the same.
    const bool skipQueue = dType == 99 || ((dType == 10 || dType == 16) && v[0].isEmpty());
    if (!skipQueue) {
        // For these types only the newest value counts: rows of the same key still at Status1 move
        // to Status2 before the new one is added. Other types keep their earlier rows, so several
        // can wait under one key.
        if (dType > 999 || dType == 10 || dType == 15 || dType == 16)
            DB0->SQLUpdate(QStringLiteral("MExport"), QStringLiteral("Status=%1").arg(PlainQuoted(Status2)),
                           key + QStringLiteral(" AND Status=%1").arg(PlainQuoted(Status1)));
        // FinishMOrder lifts an order's rows from Status1 to Status3 when it is completed; a row
        // stored without an order gets Status3 at once.
        if (order == 0)
            status = PlainQuoted(Status3);
        // Joined, not chained through arg(): a "%1" typed by the user must stay text.
        ok = DB0->SQLInsert(QStringLiteral("MExport"),
                            QStringLiteral("MOrder,DType,Offset1,Offset2,") + ValueColumns +
                                QStringLiteral(",Status,Employee,Device,Created"),
                            QStringList{QString::number(order), QString::number(dType), QString::number(offset1),
                                        QString::number(offset2), values, status, QString::number(Employee.load()),
                                        QString::number(MDevice.load()), DB0->SQLNow()}
                                .join(QLatin1Char(',')));
    }
    // A failed queue insert skips the commit, so the MData change made above is not kept either.
    return ok && transaction.Commit();
}

// Lists type and file name of the order's queued files in the sequence they were stored, whatever
// their Status. An empty list can also mean that the query failed.
QList<QPair<int, QString>> TMAppObject::OrderFiles(int order) {
    QList<QPair<int, QString>> files;
    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return files;
    TLocalQuery q(*DB0);
    // IFNULL is needed because in SQL a comparison with NULL is not true: without it a row whose
    // Value5 was never set would drop out instead of counting as not marked '2'.
    if (DB0->SQLSelect(QStringLiteral("DType,Value1"), QStringLiteral("MExport"),
                       QStringLiteral("MOrder=%1 AND DType BETWEEN 50 AND 98 AND IFNULL(Value5,'')<>'2' AND "
                                      "IFNULL(Value1,'')<>''")
                           .arg(order),
                       QStringLiteral("Id"), q.get()))
        for (; !q->Eof(); q->Next())
            files.append({static_cast<int>(q->AsInteger(1)), CheckBlobFileName(q->AsString(2))});
    q->Close();
    return files;
}

// Withdraws the queue rows of the current key that are still at Status1 by setting them to
// Status2. MData is not touched, so GetMData goes on returning the last value.
bool TMAppObject::ResetMData(int dType) {
    const QString key = KeyWhere.arg(MOrder.load()).arg(dType).arg(Offset1.load()).arg(Offset2.load());
    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return false;
    return DB0->SQLUpdate(QStringLiteral("MExport"), QStringLiteral("Status=%1").arg(PlainQuoted(Status2)),
                          key + QStringLiteral(" AND Status=%1").arg(PlainQuoted(Status1)));
}

// Makes the order current and copies its values from the import database (DB1) into the data store
// (DB0). An unknown id returns before any field is set, so the previous order stays current.
void TMAppObject::StartMOrder(int aId) {
    QString errorMsg;
    {
        // DB0 is locked before DB1, as in SyncImportData; taking them the other way round in one
        // place could make two threads wait for each other.
        std::lock_guard guard0(*DB0);
        std::lock_guard guard1(*DB1);
        if (!DB1->EnsureConnected())
            return;
        int order = 0;
        {
            TLocalQuery q(*DB1);
            if (!DB1->SQLSelect(QStringLiteral("Id,Scenario,Status1"), QStringLiteral("MOrder"),
                                QStringLiteral("Id=%1").arg(aId), QString(), q.get()) ||
                q->Eof())
                return;
            order = static_cast<int>(q->AsInteger(1));
            MOrder = order;
            Application = static_cast<int>(q->AsInteger(2));
            const QString status = q->AsString(3);
            // The comparison is one of text, not of numbers: "5" lies above "4", "10" does not.
            // The row is queued with Status3 directly, and its entry "6,0,0" fills three columns
            // at once: DType, Offset1 and Offset2.
            if (status > QLatin1String("4") && DB0->EnsureConnected())
                DB0->SQLInsert(QStringLiteral("MExport"),
                               QStringLiteral("MOrder,DType,Offset1,Offset2,Value1,Status,Employee,Device,Created"),
                               QStringList{QString::number(order), QStringLiteral("6,0,0"), PlainQuoted(status),
                                           PlainQuoted(Status3), QString::number(Employee.load()),
                                           QString::number(MDevice.load()), DB0->SQLNow()}
                                   .join(QLatin1Char(',')));
            // System value 106 holds the number of the open order until FinishMOrder empties it.
            SetSysValue(106, QString::number(order), false);
        }

        // Take over the portal's values of the order; rows written on the device
        // (Status not NULL) stay as they are.
        TLocalQuery q(*DB1);
        if (!DB1->SQLSelect(QStringLiteral("MOrder,DType,Offset1,Offset2,") + ValueColumns, QStringLiteral("MData"),
                            QStringLiteral("MOrder=%1").arg(order), QString(), q.get()) ||
            !DB0->EnsureConnected())
            return;
        TTransaction transaction(*DB0);
        for (; !q->Eof(); q->Next()) {
            const int dType = static_cast<int>(q->AsInteger(2));
            const int offset1 = static_cast<int>(q->AsInteger(3));
            const int offset2 = static_cast<int>(q->AsInteger(4));
            QString v1 = q->AsString(5), v2 = q->AsString(6);
            // A filled Value2 changes places with Value1, so it becomes the first line of
            // GetMData: the portal's pair ("a", "b") is stored as ("b", "a"), while ("a", "")
            // stays as it is.
            if (!v2.isEmpty())
                std::swap(v1, v2);
            const QString key = KeyWhere.arg(order).arg(dType).arg(offset1).arg(offset2);
            // A negative count means the query failed and ends the loop through ok; 0 leads to an
            // insert, anything above to an update.
            const int found = DB0->SQLSelectCount(QStringLiteral("MData"), key);
            bool ok = found >= 0;
            if (found == 0) {
                // Status NULL marks the row as the portal's, so a later start of the order may
                // refresh it. The numbers are filled in first and the five texts last in one call,
                // so no further arg() searches the texts for markers.
                ok = DB0->SQLInsert(
                    QStringLiteral("MData"),
                    QStringLiteral("MOrder,DType,Offset1,Offset2,") + ValueColumns + QStringLiteral(",Status"),
                    QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,NULL")
                        .arg(order)
                        .arg(dType)
                        .arg(offset1)
                        .arg(offset2)
                        .arg(DB0->SQLQuotedString(v1), DB0->SQLQuotedString(v2), DB0->SQLQuotedString(q->AsString(7)),
                             DB0->SQLQuotedString(q->AsString(8)), DB0->SQLQuotedString(q->AsString(9))));
            } else if (found > 0) {
                ok = DB0->SQLUpdate(QStringLiteral("MData"),
                                    QStringLiteral("Value1=%1,Value2=%2,Value3=%3,Value4=%4,Value5=%5")
                                        .arg(DB0->SQLQuotedString(v1), DB0->SQLQuotedString(v2),
                                             DB0->SQLQuotedString(q->AsString(7)), DB0->SQLQuotedString(q->AsString(8)),
                                             DB0->SQLQuotedString(q->AsString(9))),
                                    key + QStringLiteral(" AND Status IS NULL"));
            }
            if (!ok) {
                // Fetched before the commit below, which runs on the same connection and could
                // replace the message.
                errorMsg = DB0->SQLErrorMsg();
                break;
            }
        }
        transaction.Commit(); // the rows taken over before a failure stay
    }
    // Shown only after the block above has released both database locks, so they are not held
    // while the message is brought up.
    if (!errorMsg.isEmpty())
        ShowErrorMsg(errorMsg);
}

// Closes the current order: its waiting queue rows go to Status3 when complete, otherwise to
// Status2, the status withdrawn rows get too. Each further step runs only if the one before
// succeeded, and false means the closing did not get through.
bool TMAppObject::FinishMOrder(int /*aId: always the current order*/, bool complete) {
    // One copy for the whole method, so the queue rows, the import database and the drafts concern
    // the same order even if the field changes meanwhile.
    const int order = MOrder;
    bool inBatch = false;
    {
        std::lock_guard guard(*DB0);
        inBatch = Batch != nullptr;
        if (inBatch && Batch->Failed)
            return false;
        const bool closed =
            DB0->EnsureConnected() &&
            DB0->SQLUpdate(QStringLiteral("MExport"),
                           QStringLiteral("Status=%1").arg(PlainQuoted(complete ? Status3 : Status2)),
                           QStringLiteral("MOrder=%1 AND Status=%2").arg(order).arg(PlainQuoted(Status1)));
        if (!closed) {
            NoteStoreFailure();
            return false;
        }
    }
    bool ok = true;
    if (complete) {
        // Type 99 is stored in MData only, so this adds no queue row after the order's rows have
        // just been released.
        ok = SetMData(99, FormatGermanDateTime(NowDays(), false));
        // Inside a batch the import database learns the finish only once it is stored.
        if (ok && inBatch) {
            std::lock_guard guard(*DB0);
            if (Batch)
                Batch->FinishedOrders << order;
        } else if (ok) {
            SyncImportData(order, true);
        }
        ok = ok && SetSysValue(109, Status1, false) >= 0;
        // What was typed and never executed on the order's screens goes with it.
        if (ok)
            TScreenDrafts(DBDataPath, GetSysValue(7)).DiscardOrder(order);
    }
    // The open order's number is cleared for an incomplete closing as well, but kept after a
    // failure, so the order still counts as open.
    return ok && SetSysValue(106, QString(), false) >= 0;
}

// Replaces the queued services of the current order with those checked in the list.
void TMAppObject::SetServices(TControlObject* listBoxObject) {
    IFormHost* host = Host.load();
    if (!host || !listBoxObject)
        return;
    // No result at all leaves the stored services alone, whereas an empty list goes on to the
    // reset and so withdraws them.
    const auto items = host->CheckedServiceItems(listBoxObject);
    if (!items)
        return;
    ResetMData(9);
    for (const TServiceEntry& item : *items) {
        QString quantity = item.Quantity;
        // The German number reader expects a comma, the stored text has a point. "1.5" and "1,5"
        // are both read as 1.5 and stored as "1.5"; a quantity that cannot be read counts as 0 and
        // is left out.
        quantity.replace(QLatin1Char('.'), QLatin1Char(','));
        double value = 0;
        if (!TryStrToFloatGerman(quantity, value))
            value = 0;
        // The services share one key: each call adds its own queue row, while the single MData row
        // of type 9 ends up with the last service.
        if (value != 0)
            SetMData(9, QString::number(item.Tag), quantity.replace(QLatin1Char(','), QLatin1Char('.')), item.Memo,
                     QString(), QString());
    }
}

// Order 0 means every order that has a value of type 1 or 4, written in one transaction on the
// import database; any other number updates just that order.
void TMAppObject::SyncImportData(int aOrderId, bool afterFinishMOrder) {
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    if (!DB0->EnsureConnected() || !DB1->EnsureConnected())
        return;
    if (aOrderId != 0) {
        SyncOrder(aOrderId, afterFinishMOrder);
        return;
    }
    // The numbers are collected first, so this query is finished before SyncOrder starts its own
    // on the same database.
    QList<int> orders;
    {
        TLocalQuery q(*DB0);
        if (!DB0->SQLSelect(QStringLiteral("DISTINCT MOrder"), QStringLiteral("MData"),
                            QStringLiteral("DType IN(1,4) AND MOrder>0"), QStringLiteral("MOrder"), q.get()))
            return;
        for (; !q->Eof(); q->Next())
            orders << static_cast<int>(q->AsInteger(1));
    }
    TTransaction transaction(*DB1);
    for (int order : orders)
        SyncOrder(order, afterFinishMOrder);
    transaction.Commit();
}

// Carries the device's status (type 1) and planned time (type 4) into the order's row in the
// import database. SyncImportData calls it with both locks held and both databases connected.
void TMAppObject::SyncOrder(int orderId, bool afterFinishMOrder) {
    // The condition grows on the way down: what the status part adds also restricts the update of
    // the planned time.
    QString where = QStringLiteral("Id=%1").arg(orderId);
    // value(0) yields an empty text when the order has no completion entry, where at(0) would be
    // out of range.
    const QString completed = SplitLines(GetMData(99, orderId, 0, 0)).value(0);

    const QStringList status = SplitLines(GetMData(1, orderId, 0, 0));
    if (!status.isEmpty()) {
        // A portal edit made after the device completed the order wins.
        if (!afterFinishMOrder)
            where += QStringLiteral(" AND (LastEditor=0 OR LastEdit<%1)").arg(DB1->StrToSQLDateTime(completed));
        DB1->SQLUpdate(QStringLiteral("MOrder"), QStringLiteral("Status1=%1").arg(PlainQuoted(status.at(0))), where);
    }

    const QStringList planned = SplitLines(GetMData(4, orderId, 0, 0));
    if (!planned.isEmpty()) {
        // A planned time changed on the portal meanwhile is not overwritten.
        if (planned.size() >= 2)
            where += QStringLiteral(" AND PlTime=%1").arg(DB1->StrToSQLDateTime(planned.at(1)));
        DB1->SQLUpdate(QStringLiteral("MOrder"), QStringLiteral("PlTime=%1").arg(DB1->StrToSQLDateTime(planned.at(0))),
                       where);
    }
}

// Puts a scan result into the edit field that asked for it, either as a whole or cut down to the
// first useful line.
void TMAppObject::SetScanResult(const QString& scanResult, bool firstLineOnly) {
    TDefaultEdit* destination = ScanDestination;
    // Cleared before any test, so a request is used up by its first result, even an empty one, and
    // a second result finds no field.
    ScanDestination = nullptr;
    IFormHost* host = Host.load();
    if (!destination || scanResult.isEmpty() || !host)
        return;
    if (!firstLineOnly) {
        host->SetEditText(destination, scanResult);
        return;
    }
    QStringList lines = SplitLines(scanResult);
    // A first line starting with a brace is skipped and the next one taken; if nothing follows,
    // the field keeps its text.
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1Char('{')))
        lines.removeFirst();
    if (lines.isEmpty())
        return;
    QString line = lines.first();
    // Takes the 14 characters after the prefix, which needs at least 16 in the line:
    // "AA12345678901234XY" becomes "12345678901234". A shorter line stays whole.
    if (line.startsWith(QLatin1String("AA")) && line.size() > 15)
        line = line.mid(2, 14);
    // Takes the 8 characters after the prefix: "AD12345678Z" becomes "12345678". The test sees the
    // line as the step above left it, so "AAAD123456789012" is cut twice and also ends as
    // "12345678".
    if (line.startsWith(QLatin1String("AD")) && line.size() > 9)
        line = line.mid(2, 8);
    host->SetEditText(destination, line);
}
