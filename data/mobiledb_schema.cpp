// The tables and indexes of the work, import and export databases.
#include "data/mobiledb.h"

#include <QFileInfo>
#include <mutex>

using Locker = std::lock_guard<std::recursive_mutex>;

namespace {

// Both bounds are inclusive and the number is glued to the prefix: numbered("Value", 1, 5, "TEXT")
// gives "Value1 TEXT" to "Value5 TEXT". A range with from above to gives an empty list.
QStringList numbered(const QString& prefix, int from, int to, const QString& type) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("%1%2 %3").arg(prefix).arg(i).arg(type);
    return out;
}

// Keeps the order of the names, which becomes the column order of the table: {"Lon", "Lat"} with
// TEXT gives "Lon TEXT", "Lat TEXT".
QStringList typed(const QStringList& names, const QString& type) {
    QStringList out;
    for (const QString& n : names)
        out << n + QLatin1Char(' ') + type;
    return out;
}

// In SQLite an INTEGER PRIMARY KEY column is the rowid itself, so an insert that leaves Id out
// gets a number by itself and last_insert_rowid() returns it.
const QString kId = QStringLiteral("Id INTEGER PRIMARY KEY");
const QString kInt = QStringLiteral("INTEGER");
const QString kText = QStringLiteral("TEXT");
const QString kBlob = QStringLiteral("BLOB");

// The columns of MExport after Id; MBlob repeats them after its MId.
QStringList exportColumns() {
    // These 14 columns (4 here, Value1 to Value5, then 5 more) are shared, so a change here alters
    // MExport and MBlob together and shifts whatever reads either table by column position.
    QStringList c{QStringLiteral("MOrder INTEGER"), QStringLiteral("DType INTEGER"), QStringLiteral("Offset1 INTEGER"),
                  QStringLiteral("Offset2 INTEGER")};
    c << numbered(QStringLiteral("Value"), 1, 5, kText);
    c << QStringLiteral("Status TEXT") << QStringLiteral("Created TEXT") << QStringLiteral("Employee INTEGER")
      << QStringLiteral("Device INTEGER") << QStringLiteral("BlobData BLOB");
    return c;
}

} // namespace

// Gives the builders a fresh start: an old connection is dropped first, then a missing file is
// created and opened. Only that last path connects; for a path that already exists the method
// returns true with the object disconnected. An empty DataSource_ is refused before the file
// system is asked.
bool TMobileDB::EnsureDatabaseFile() {
    Locker g(Mutex);
    if (Connected_)
        Disconnect();
    if (DataSource_.isEmpty())
        return false;
    if (QFileInfo::exists(DataSource_))
        return true;
    // The password has to stay empty, because Connect refuses to open with a non-empty one.
    return CreateDatabase(QString());
}

// "CREATE TABLE IF NOT EXISTS <name> (" and one column per line, then each index
// "CREATE INDEX <index> ON <name> (<columns>)"; indexes are given as "name:columns".
bool TMobileDB::CreateTable(const QString& tableName, const QStringList& columns, const QStringList& indexes) {
    // SQLCmd and TableName are members used as scratch space, so the lock must cover the whole
    // build. The callers may already hold Mutex, which works because it is recursive.
    Locker g(Mutex);
    TableName = tableName;
    SQLCmd.clear();
    SQLCmd << CreateSyntax + TableName + QStringLiteral(" (");
    // The last column gets the closing parenthesis instead of a comma, so the column list must not
    // be empty or the statement would stay open.
    for (int i = 0; i < columns.size(); ++i)
        SQLCmd << columns.at(i) + (i + 1 < columns.size() ? QStringLiteral(",") : QStringLiteral(")"));
    bool result = ExecSQLStatement(SQLCmd.join(QStringLiteral("\r\n")));
    // The indexes have no IF NOT EXISTS, unlike the table: run again on a table that is already
    // there, the first statement passes and the first index fails on its existing name. SQLite
    // keeps index names unique across the whole database, not per table, hence the table's name
    // inside each of them.
    for (const QString& index : indexes) {
        if (!result)
            break;
        // Only the first colon separates, and the rest goes into the parentheses unchanged, commas
        // included: "i_MAppValue_Reihe:Class,Reihe" becomes CREATE INDEX i_MAppValue_Reihe ON
        // MAppValue (Class,Reihe).
        const qsizetype colon = index.indexOf(QLatin1Char(':'));
        result = ExecSQLStatement(
            QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index.left(colon), TableName, index.mid(colon + 1)));
    }
    return result;
}

bool TMobileDB::CreateSysData() {
    Locker g(Mutex);
    bool result = CreateTable(QStringLiteral("SysData"),
                              {kId, QStringLiteral("SysValue TEXT"), QStringLiteral("Status INTEGER")}, {});
    // Fills Ids 1 to 150 with a NULL value and Status 0, so these rows can be changed by UPDATE
    // without an insert first. TableName still holds "SysData" from the CreateTable call above.
    // The loop ends at the first failing insert, and a second run on the same table would fail at
    // Id 1 because the key is taken.
    for (int id = 1; result && id <= 150; ++id)
        result = ExecSQLStatement(
            QStringLiteral("INSERT INTO %1(Id,SysValue,Status) VALUES(%2,NULL,0)").arg(TableName).arg(id));
    return result;
}

bool TMobileDB::CreateMApplication() {
    QStringList c{kId,
                  QStringLiteral("Application INTEGER"),
                  QStringLiteral("Mask INTEGER"),
                  QStringLiteral("Position INTEGER"),
                  QStringLiteral("CType INTEGER"),
                  QStringLiteral("DType INTEGER"),
                  QStringLiteral("Params BLOB")};
    c << numbered(QStringLiteral("ParamText"), 0, 9, kBlob);
    return CreateTable(QStringLiteral("MApplication"), c,
                       {QStringLiteral("i_MApp_App:Application"), QStringLiteral("i_MApp_Mask:Mask"),
                        QStringLiteral("i_MApp_Pos:Position")});
}

bool TMobileDB::CreateMAppValue() {
    QStringList c{kId, QStringLiteral("Class INTEGER"), QStringLiteral("Value TEXT")};
    // The ranges start differently: Name runs from 0 to 9, Data and BlobData from 1 to 5.
    c << numbered(QStringLiteral("Name"), 0, 9, kText) << numbered(QStringLiteral("Data"), 1, 5, kText)
      << QStringLiteral("Reihe INTEGER") << numbered(QStringLiteral("BlobData"), 1, 5, kBlob);
    return CreateTable(QStringLiteral("MAppValue"), c,
                       {QStringLiteral("i_MAppValue_Class:Class"), QStringLiteral("i_MAppValue_Value:Value"),
                        QStringLiteral("i_MAppValue_Reihe:Class,Reihe")});
}

bool TMobileDB::CreateMOrder() {
    QStringList c{kId,
                  QStringLiteral("Name TEXT"),
                  QStringLiteral("Description TEXT"),
                  QStringLiteral("OrderNr TEXT"),
                  QStringLiteral("MProject INTEGER"),
                  QStringLiteral("Scenario INTEGER"),
                  QStringLiteral("Deadline TEXT")};
    // Lon and Lat are TEXT, so their indexes sort by characters and not by size: "10.5" comes
    // before "9.5".
    c << typed({"LocationLine1", "LocationLine2", "LocationLine3", "LocationLine4", "LocationStreet", "LocationHNr",
                "LocationZipCode", "LocationTown", "LocationTown2", "LocationCountry", "LocationFloor", "LocationInfo1",
                "LocationInfo2", "LocationInfo3", "Sequence", "Lon", "Lat"},
               kText);
    c << QStringLiteral("LonLatQuality INTEGER");
    // Yields 2 x 14 = 28 columns, from CustomerLine1 to HOwnerEMail, with the whole Customer group
    // first.
    for (const char* who : {"Customer", "HOwner"})
        for (const char* field : {"Line1", "Line2", "Line3", "Line4", "Street", "HNr", "ZipCode", "Town", "Town2",
                                  "Country", "Phone", "Phone2", "Fax", "EMail"})
            c << QLatin1String(who) + QLatin1String(field) + QStringLiteral(" TEXT");
    c << QStringLiteral("PlTime TEXT") << QStringLiteral("Status1 TEXT") << QStringLiteral("Status2 INTEGER")
      << typed({"Status3", "Status4", "Status5", "FinishTime"}, kText)
      << typed({"TimeWindow1", "TimeWindow2", "TimeWindow3", "TimeWindow4", "Fails", "RefId"}, kInt);
    c << numbered(QStringLiteral("Data"), 1, 10, kText) << QStringLiteral("Memo TEXT")
      << QStringLiteral("LastEdit TEXT") << QStringLiteral("LastEditor INTEGER");
    return CreateTable(QStringLiteral("MOrder"), c,
                       {QStringLiteral("i_MOrder_Name:Name"), QStringLiteral("i_MOrder_Street:LocationStreet"),
                        QStringLiteral("i_MOrder_HNr:LocationHNr"), QStringLiteral("i_MOrder_ZipCode:LocationZipCode"),
                        QStringLiteral("i_MOrder_Town:LocationTown"), QStringLiteral("i_MOrder_Lon:Lon"),
                        QStringLiteral("i_MOrder_Lat:Lat"), QStringLiteral("i_MOrder_PlTime:PlTime"),
                        QStringLiteral("i_MOrder_Status1:Status1"), QStringLiteral("i_MOrder_Data1:Data1")});
}

// The long form puts Class and Description between MOrder and DType, so DType is the fifth column
// there and the third in the short form; statements meant for both forms must name their columns.
// Both forms use the same table and index names, so one database can hold only one of them.
bool TMobileDB::CreateMData(bool longForm) {
    QStringList c{kId, QStringLiteral("MOrder INTEGER")};
    if (longForm)
        c << QStringLiteral("Class TEXT") << QStringLiteral("Description TEXT");
    c << QStringLiteral("DType INTEGER") << QStringLiteral("Offset1 INTEGER") << QStringLiteral("Offset2 INTEGER");
    c << numbered(QStringLiteral("Value"), 1, 5, kText) << QStringLiteral("Status TEXT")
      << QStringLiteral("BlobData BLOB");
    return CreateTable(QStringLiteral("MData"), c,
                       {QStringLiteral("i_MData_MOrder:MOrder"), QStringLiteral("i_MData_DType:DType")});
}

bool TMobileDB::CreateMExport() {
    return CreateTable(QStringLiteral("MExport"), QStringList{kId} + exportColumns(), {});
}

// MId stands between Id and the shared columns, so each of those sits one position later than in
// MExport.
bool TMobileDB::CreateMBlob() {
    return CreateTable(QStringLiteral("MBlob"), QStringList{kId, QStringLiteral("MId INTEGER")} + exportColumns(), {});
}

// Employee is a plain indexed column beside the row's own Id, and nothing in the schema keeps its
// values unique.
bool TMobileDB::CreateMEmployee() {
    return CreateTable(QStringLiteral("MEmployee"),
                       {kId, QStringLiteral("Employee INTEGER"), QStringLiteral("Name TEXT"),
                        QStringLiteral("Description TEXT"), QStringLiteral("Organisation INTEGER"),
                        QStringLiteral("Competence INTEGER"), QStringLiteral("MDevice INTEGER")},
                       {QStringLiteral("i_MEmployee_Employee:Employee"), QStringLiteral("i_MEmployee_Name:Name")});
}

bool TMobileDB::CreateMProjectService() {
    QStringList c{kId, QStringLiteral("MProject INTEGER")};
    c << typed({"Position", "Name", "Description", "Unit", "Status", "Start", "Finish"}, kText)
      << numbered(QStringLiteral("Data"), 1, 5, kText) << QStringLiteral("Memo TEXT")
      << QStringLiteral("LastEdit TEXT");
    return CreateTable(QStringLiteral("MProjectService"), c,
                       {QStringLiteral("i_MProjectService_MProject:MProject"),
                        QStringLiteral("i_MProjectService_Position:Position"),
                        QStringLiteral("i_MProjectService_Name:Name")});
}

bool TMobileDB::CreateMProjectMember() {
    return CreateTable(QStringLiteral("MProjectMember"),
                       {kId, QStringLiteral("MProject INTEGER"), QStringLiteral("MProjectName TEXT"),
                        QStringLiteral("MDevice INTEGER"), QStringLiteral("MDeviceName TEXT"),
                        QStringLiteral("Employee INTEGER"), QStringLiteral("EmployeeName TEXT")},
                       {QStringLiteral("i_MProjectMember_MProject:MProject"),
                        QStringLiteral("i_MProjectMember_MDevice:MDevice"),
                        QStringLiteral("i_MProjectMember_Employee:Employee")});
}

// The only table here without an Id column; SQLite still numbers its rows with the implicit rowid.
// No constraint stops the same street from being stored twice.
bool TMobileDB::CreateStreet() {
    return CreateTable(QStringLiteral("Street"),
                       {QStringLiteral("MProject INTEGER"), QStringLiteral("ZipCode TEXT"), QStringLiteral("Town TEXT"),
                        QStringLiteral("Town2 TEXT"), QStringLiteral("Street TEXT")},
                       {QStringLiteral("i_Street_MProject:MProject"), QStringLiteral("i_Street_ZipCode:ZipCode"),
                        QStringLiteral("i_Street_Town:Town"), QStringLiteral("i_Street_Street:Street")});
}

// The file step must come first, since the tables need its connection. The && chain stops at the
// first failure, and tables made before it stay in the file, as nothing is rolled back here.
bool TMobileDB::CreateWorkDB() {
    Locker g(Mutex);
    return EnsureDatabaseFile() && CreateSysData() && CreateMData(false) && CreateMExport();
}

// Holding Mutex over the whole chain keeps other threads that lock it from running between two
// tables; each step locks it again.
bool TMobileDB::CreateImportDB() {
    Locker g(Mutex);
    return EnsureDatabaseFile() && CreateSysData() && CreateMApplication() && CreateMAppValue() && CreateMOrder() &&
           CreateMData(true) && CreateMEmployee() && CreateMProjectService() && CreateMProjectMember() &&
           CreateMBlob() && CreateStreet();
}

bool TMobileDB::CreateExportDB() {
    Locker g(Mutex);
    return EnsureDatabaseFile() && CreateSysData() && CreateMExport();
}
