#pragma once
// The upload mark of file rows. A queue row of a file (DType 50..98: photos,
// signatures, scans) keeps in Value5 the state of its upload: NULL queued, "1"
// uploaded, "2" confirmed by the portal. No value may live there, or a position
// such as "48.1,11.5" reads as "confirmed" and the file is never sent. Values a
// caller hands in Value5 of a file row move to the first free column of
// Value2..Value4 (Value2 holds a photo's position or a signature's caption).
#include <QString>

namespace QueueMarks {

// DTypes whose queue rows carry a file and its upload mark.
inline bool IsFileDType(int dType) {
    return dType >= 50 && dType <= 98;
}

// values[0..4] are Value1..Value5 of a file row: a non-empty values[4] moves to
// the first empty of values[1..3], or is appended to values[3] after a line break.
void MoveValueOffMark(QString values[5]);

// One UPDATE that does the same for every file row of table whose Value5 holds
// anything but a mark (rows queued before the mark was kept clear).
QString RepairStatement(const QString& table);

// SQL condition (without leading AND) of file rows the portal has not confirmed.
QString NotConfirmedCondition();

} // namespace QueueMarks
