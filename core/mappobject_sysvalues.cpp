// System values (SysData), lookups (MAppValue) and the current employee.
#include "common/zlib.h"
#include "core/dbscope.h"
#include "core/mappobject.h"

// An empty string stands for a failed connection or query, a missing row and an undecodable value
// alike; callers cannot tell them apart.
QString TMAppObject::GetSysValue(int id) {
    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return QString();
    TLocalQuery q(*DB0);
    if (!DB0->SQLSelect(QStringLiteral("SysValue"), QStringLiteral("SysData"), QStringLiteral("Id=%1").arg(id),
                        QString(), q.get()))
        return QString();
    QString result;
    if (!q->Eof()) {
        result = q->AsString(1);
        if (id < 100 && !result.isEmpty()) {
            // Portal values are compressed hex; an undecodable one reads as empty.
            result = HexToDecompressedText(result, true).value_or(QString());
        }
        // For id 42 a '1' in third place is carried into the first: "0a1b" becomes "1a1b", while
        // "0a0b" stays as it is.
        if (id == 42 && result.size() >= 3 && result.at(0) != result.at(2) && result.at(2) == QLatin1Char('1'))
            result = QLatin1Char('1') + result.mid(1);
    }
    q->Close();
    return result;
}

int TMAppObject::SetSysValue(int id, const QString& newValue, bool setByServer) {
    const QString range =
        setByServer ? (newValue.size() >= 3 ? QStringLiteral("<100") : QStringLiteral("<0")) : QStringLiteral(">99");
    const QString where = QStringLiteral("Id=%1 AND Id%2 AND IFNULL(SysValue,%3)<>%4")
                              .arg(id)
                              .arg(range, PlainQuoted(QString()), PlainQuoted(newValue));
    std::lock_guard guard(*DB0);
    if (StoreBatchRefuses())
        return -1; // a store batch that failed takes nothing more
    const QString what =
        QStringLiteral("SysValue=%1,Status=%2").arg(DB0->SQLQuotedString(newValue), setByServer ? Status2 : Status1);
    if (!DB0->EnsureConnected() || !DB0->SQLUpdate(QStringLiteral("SysData"), what, where)) {
        NoteStoreFailure();
        return -1;
    }
    return DB0->GetRecordsAffected();
}

void TMAppObject::SetLogStatusValue(const QString& status) {
    // The life-cycle mark needs no sync of its own: a killed process keeps it, and a power
    // loss can only take it back to an earlier mark, which still tells an unclean end
    // (the start-up mark is made durable by the start-up's disconnect). As the first
    // write after a connect it also skips the syncs of starting the log (TSQLite).
    std::lock_guard guard(*DB0);
    if (!DB0->EnsureConnected())
        return;
    const qint64 commits = DB0->CommitCount();
    DB0->BeginVolatileCommit();
    // SetSysValue locks DB0 again, so that lock must be recursive.
    SetSysValue(107, status + FormatGermanDateTime(NowDays(), true), false);
    DB0->EndVolatileCommit();
    DB0->MarkCommitsVolatileSince(commits);
}

int TMAppObject::ImportSysDataResult() {
    // DB0 is locked before DB1; code that holds both must keep this order, or two threads can
    // block each other.
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    if (!DB1->EnsureConnected())
        return 1;
    TLocalQuery q(*DB1);
    if (!DB1->SQLSelect(QStringLiteral("Id,SysValue"), QStringLiteral("SysData"), QString(), QString(), q.get()))
        return 1;
    if (!DB0->EnsureConnected())
        return 2;
    TTransaction transaction(*DB0);
    // A row outside the server's range counts as 0, not as an error: an imported Id 104 leaves the
    // device's value alone. Only -1 ends the loop before Commit.
    for (; !q->Eof(); q->Next())
        if (SetSysValue(static_cast<int>(q->AsInteger(1)), q->AsString(2), true) < 0)
            return 2;
    return transaction.Commit() ? 0 : 2;
}

bool TMAppObject::ImportSysData() {
    return ImportSysDataResult() == 0;
}

// aValue is a LIKE pattern, so % and _ in it act as wildcards. No match and a failed query both
// give an empty string.
QString TMAppObject::GetMAppValues(int aClass, const QString& aValue, quint8 returnMode) {
    std::lock_guard guard(*DB1);
    if (!DB1->EnsureConnected())
        return QString();
    TLocalQuery q(*DB1);
    if (!DB1->SQLSelect(QStringLiteral("Value,Name%1").arg(Language.load()), QStringLiteral("MAppValue"),
                        QStringLiteral("Class=%1 AND Value LIKE %2").arg(aClass).arg(DB1->SQLQuotedString(aValue)),
                        QStringLiteral("Reihe"), q.get()))
        return QString();
    QString result;
    for (; !q->Eof(); q->Next()) {
        // For Value "3" and name "Nord", mode 1 gives "3", mode 2 "3=Nord" and any other mode
        // "Nord".
        switch (returnMode) {
        case 1:
            result += q->AsString(1);
            break;
        case 2:
            result += q->AsString(1) + QLatin1Char('=') + q->AsString(2);
            break;
        default:
            result += q->AsString(2);
        }
        result += QLatin1Char('\n');
    }
    return result;
}

// Id 0 looks the employee up by device number. If no row is found, the current employee and its
// stored values stay.
void TMAppObject::SetEmployee(int id) {
    const QString where =
        id != 0 ? QStringLiteral("Employee=%1").arg(id) : QStringLiteral("MDevice=%1").arg(MDevice.load());
    int employee = 0;
    QString name;
    {
        // Released before SetSysValue locks DB0; holding it longer would reverse the lock order of
        // ImportSysDataResult.
        std::lock_guard guard(*DB1);
        if (!DB1->EnsureConnected())
            return;
        TLocalQuery q(*DB1);
        if (!DB1->SQLSelect(QStringLiteral("Employee,Name"), QStringLiteral("MEmployee"), where, QString(), q.get()) ||
            q->Eof())
            return;
        employee = static_cast<int>(q->AsInteger(1));
        name = q->AsString(2);
    }
    Employee = employee;
    SetSysValue(104, QString::number(employee), false);
    SetSysValue(105, name, false);
}
