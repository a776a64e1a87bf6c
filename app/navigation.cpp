/*
 * Turns command masks into calls on the host and keeps the step history and scroll positions as
 * plain string lists. ExecMaskCommand rewrites the caller's mask and previous in place, so the
 * caller reads the next screen from them afterwards. Mask 89 takes its new previous from the
 * history through PopHistory, the counterpart of UpdateHistory. The lists belong to the caller;
 * nothing is kept here between calls.
 */
#include "app/navigation.h"

namespace Navigation {

namespace {
const QString kWait = QStringLiteral("Bitte warten...");
const QString kGone = QStringLiteral("Diese Funktion ist in der vorliegenden Programmversion nicht mehr verfügbar!");

// Blanks around the number are accepted; empty, non-numeric or overflowing text gives def, so " 12
// " is 12 but "12a" is def.
int toIntDef(const QString& s, int def) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}
} // namespace

bool IsCommandMask(int mask) {
    return (mask >= 51 && mask <= 65) || mask == 89;
}

bool ExecMaskCommand(TMaskCommandHost& host, int& mask, int& previous, const QString& value) {
    switch (mask) {
    case 51:
        host.SetGlobalValue(33, QStringLiteral("100"));
        host.StartMOrder(toIntDef(value, 0));
        mask = host.MOrder() > 0 ? 200 : previous;
        return true;
    case 52:
        // Type 1 is stored only after type 3 succeeded, and the finish below is reached only after
        // both.
        if (!host.SetMData(3, host.NowText()) || !host.SetMData(1, QStringLiteral("5")))
            return true;
        [[fallthrough]];
    case 53:
        if (!host.FinishMOrder(host.MOrder(), true))
            return true;
        host.LeaveOrder();
        // Must come before mask is overwritten: previous becomes 52 or 53, a value for which
        // UpdateHistory empties the history.
        previous = mask;
        mask = toIntDef(host.GlobalValue(33), 100);
        return true;
    case 54:
        host.SetEmployee(toIntDef(value, host.Employee()));
        mask = 0;
        return true;
    case 55:
        host.ChangeDB(-1);
        mask = -1;
        return true;
    case 56:
    case 64:
    case 65:
        host.ShowInfoMsg(kGone);
        mask = 0;
        return true;
    case 57:
        host.ShowInfoMsg(kWait);
        host.ExecuteTask(100, true);
        mask = previous;
        return true;
    case 58:
        host.SetServices();
        mask = 290;
        return true;
    case 59:
        host.DataSave();
        host.RepairDB();
        mask = -1;
        return true;
    case 60:
    case 61:
    case 62:
        host.ShowInfoMsg(kWait);
        // The code is derived from mask, so mask is reset only afterwards: 61 gives 201.
        host.ExecuteTask(200 + (mask - 60), false);
        mask = 0;
        return true;
    case 63:
        host.ShowInfoMsg(kWait);
        host.DataSave();
        host.ChangeDB(-1);
        host.ExecuteTask(201, false);
        mask = -1;
        return true;
    case 89: {
        // The current screen stays; the execution goes on with the removed entry
        // as the screen that was left.
        const int current = previous;
        // With previous 210 and history 100, 200, mask becomes 210, previous 200, and 100 remains.
        previous = PopHistory(host.StepHistory());
        mask = current;
        return true;
    }
    default:
        return false;
    }
}

void UpdateHistory(QStringList& history, int previous) {
    if (previous >= 130)
        history.append(QString::number(previous));
    else if (previous == 100 || previous == 110)
        history = QStringList{QStringLiteral("100")};
    else
        history.clear();
}

int PopHistory(QStringList& history) {
    if (history.isEmpty())
        return 0;
    const int v = toIntDef(history.last(), 0);
    history.removeLast();
    return v;
}

void RememberScrollPos(QStringList& list, int mask, int offset) {
    // The "=" belongs to the prefix so that mask 20 does not match a line "200=35".
    const QString prefix = QString::number(mask) + QLatin1Char('=');
    for (QString& line : list) {
        if (line.startsWith(prefix)) {
            line = prefix + QString::number(offset);
            return;
        }
    }
    if (offset > 0)
        list.append(prefix + QString::number(offset));
}

int RememberedScrollPos(const QStringList& list, int mask) {
    const QString prefix = QString::number(mask) + QLatin1Char('=');
    for (const QString& line : list) {
        if (line.startsWith(prefix))
            return toIntDef(line.mid(prefix.size()), 0);
    }
    return 0;
}

} // namespace Navigation
