/*
 * Keeps Value5 of file rows free for the upload mark, in memory for a single row and in SQL for a
 * whole table. Both forms try the target columns in the same order, so a change to one needs the
 * same change in the other.
 */
#include "core/queuemarks.h"

namespace QueueMarks {

void MoveValueOffMark(QString values[5]) {
    if (values[4].isEmpty())
        return;
    const QString moved = values[4];
    values[4].clear();
    for (int i = 1; i <= 3; ++i) {
        if (values[i].isEmpty()) {
            values[i] = moved;
            return;
        }
    }
    values[3] += QLatin1Char('\n') + moved;
}

QString RepairStatement(const QString& table) {
    // Every right-hand side reads the row as it was before the update.
    const QString free2 = QStringLiteral("IFNULL(Value2,'')=''");
    const QString free3 = QStringLiteral("IFNULL(Value3,'')=''");
    const QString free4 = QStringLiteral("IFNULL(Value4,'')=''");
    // The NOT guards let exactly one column take the value: with Value2 filled and Value3 empty,
    // only Value3 changes.
    return QStringLiteral("UPDATE %1 SET "
                          "Value2=CASE WHEN %2 THEN Value5 ELSE Value2 END,"
                          "Value3=CASE WHEN NOT %2 AND %3 THEN Value5 ELSE Value3 END,"
                          "Value4=CASE WHEN NOT %2 AND NOT %3 THEN "
                          "CASE WHEN %4 THEN Value5 ELSE Value4||char(10)||Value5 END ELSE Value4 END,"
                          "Value5=NULL "
                          "WHERE DType BETWEEN 50 AND 98 AND Value5 IS NOT NULL AND Value5 NOT IN ('1','2')")
        .arg(table, free2, free3, free4);
}

QString NotConfirmedCondition() {
    // NULL and "1" both pass, since only "2" excludes a row; type 99 is included here.
    return QStringLiteral("(DType BETWEEN 50 AND 99) AND IFNULL(Value5,'')<>'2'");
}

} // namespace QueueMarks
