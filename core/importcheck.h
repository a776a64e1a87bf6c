#pragma once
// Checks of an import database before the device relies on it: which device it was
// built for and whether its base scenario can show a start screen. The same rules
// serve the first download at registration, every later import and the start-up.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class TMobileDB;

namespace ImportCheck {

// SysData 1 of the import (the portal's device number) as integer; 0 when the row
// is missing or its value is not a number.
int DeviceOf(TMobileDB& db);
// The device number text (SysData 101) the import names as its recipient; empty
// when it names none.
QString DeviceNrOf(TMobileDB& db);
// True when the import was built for this device: SysData 1 is a device number
// above 0 that equals expectedDevice where the device knows its number already
// (expectedDevice > 0), and the device number text it names, if any, is deviceNr.
// At the first download the text is the only tie between the import and the device.
bool IsForDevice(TMobileDB& db, int expectedDevice, const QString& deviceNr);
// True when the start screen of the base scenario (application 0, mask 0) carries
// more than 6 list elements that can be built: their parameters can be read and
// their parent chain does not loop. False also when the definitions cannot be read.
bool HasStartScreen(TMobileDB& db);

// The "Parent" value of a definition's parameter lines (key case-insensitive, the
// first line that names it), 0 when absent or not a number.
int ParentOf(const QStringList& params);
// Of the definition rows of one screen (CType -> the CType of its parent, 0 for
// none), those whose parent chain comes back to an element it already passed: a row
// that names itself, A -> B -> A, or a row hanging below such a loop. Placing them
// would make an element its own ancestor.
QSet<int> RowsWithParentLoop(const QHash<int, int>& parentOf);

} // namespace ImportCheck
