// SQL literal quoting of the data layer as a round trip: any text quoted, inserted
// into an SQLite table and read back is the same text, and the statement adds
// nothing of its own (the table holds exactly one row afterwards).
#include "data/sqlite.h"
#include "fuzz/fuzzsupport.h"

namespace {

// An in-memory database: the harness checks quoting, not storage, and a file
// database would spend most of each run creating and syncing its journal.
TSQLite& database() {
    static TSQLite db;
    static const bool ready = [] {
        db.SetDataSource(QStringLiteral(":memory:"));
        db.SetCrashSafe(false);
        return db.CreateDatabase() && db.ExecSQLStatement(QStringLiteral("CREATE TABLE T (Id INTEGER PRIMARY KEY, Txt TEXT)"));
    }();
    FUZZ_CHECK(ready, "database: %s", db.SQLErrorMsg().toUtf8().constData());
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSQLite& db = database();
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    const QString quoted = db.SQLQuotedString(text);
    FUZZ_CHECK(db.SQLInsert(QStringLiteral("T"), QStringLiteral("Txt"), quoted), "insert of [%s] as [%s] failed: %s",
               FuzzShow(text).constData(), FuzzShow(quoted).constData(), db.SQLErrorMsg().toUtf8().constData());
    FUZZ_CHECK(db.SQLSelect(QStringLiteral("Txt, Txt IS NULL, (SELECT COUNT(*) FROM T)"), QStringLiteral("T"),
                            QString(), QString(), db.Q1),
               "select failed: %s", db.SQLErrorMsg().toUtf8().constData());
    const QString back = db.GetQueryResultString(db.Q1, 1);
    const int isNull = db.GetQueryResultInt(db.Q1, 2);
    const int rows = db.GetQueryResultInt(db.Q1, 3);
    FUZZ_CHECK(back == text, "[%s] quoted as [%s] read back as [%s]", FuzzShow(text).constData(),
               FuzzShow(quoted).constData(), FuzzShow(back).constData());
    FUZZ_CHECK(isNull == (text.isEmpty() ? 1 : 0) && rows == 1, "NULL %d rows %d for [%s]", isNull, rows,
               FuzzShow(text).constData());
    db.Q1->Close();
    FUZZ_CHECK(db.SQLDelete(QStringLiteral("T"), QString()), "delete failed");

    // The German date conversion of the same text yields a date literal or NULL, nothing else.
    const QString date = db.StrToSQLDateTime(text);
    const QString date2 = db.StrToSQLDateTime2(text);
    FUZZ_CHECK(date == QLatin1String("NULL") || date.startsWith(QLatin1String("DATETIME('")), "date [%s]",
               FuzzShow(date).constData());
    FUZZ_CHECK(date2 == QLatin1String("NULL") || date2.startsWith(QLatin1String("DATETIME('")), "date [%s]",
               FuzzShow(date2).constData());
    return 0;
}
