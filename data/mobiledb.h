#pragma once
// TMobileDB: the application's database object — the schema of the work, import
// and export databases and the two queries that read the screen definitions.
#include "data/sqlite.h"

#include <QList>
#include <QStringList>

// One definition row of a screen with its parameter lines.
struct TApplicationFormRow {
    int CType = 0;
    int DType = 0;
    QStringList Params;
    bool ParamsOk = false; // false when a blob could not be read (the row is unusable)
};

class TMobileDB : public TSQLite {
public:
    explicit TMobileDB(const QString& dataSource = {});
    ~TMobileDB() override;

    // Holds the definition rows found by GetApplicationForm (Id, CType, DType).
    TSQLQuery* QApp = nullptr;

    // Each builder creates the file DataSource() (it must not exist yet) and its tables;
    // afterwards the object is connected to the new file. False on an existing file
    // (left disconnected) or on the first failing statement.
    bool CreateWorkDB();   // SysData, MData (short form), MExport
    bool CreateImportDB(); // SysData, MApplication, MAppValue, MOrder, MData (long form),
                           // MEmployee, MProjectService, MProjectMember, MBlob, Street
    bool CreateExportDB(); // SysData, MExport

    // Definition rows of a screen ordered by Position, with the fallback chain
    // (1234,5) -> (1200,5) -> (1000,5) -> (0,5) -> (0,99). True when rows were found;
    // QApp then stands on the first.
    bool GetApplicationForm(int application, int mask);
    // The cleaned parameter lines of the current QApp row with "#Name#" markers replaced
    // (case-insensitive) by the texts of the language (falling back to language 0).
    // False (params unchanged) when QApp has no current row or a blob cannot be read.
    bool GetApplicationControlParams(QStringList& params, int language);
    // The rows of GetApplicationForm (same fallback chain and order), each with the lines
    // GetApplicationControlParams gives for it, read by one statement per screen tried.
    // True when rows were found. QApp is not touched.
    bool ReadApplicationForm(int application, int mask, int language, QList<TApplicationFormRow>& rows);

    // Trims every line; drops lines without a name before "=" and lines starting with "/".
    static void CleanParamList(QStringList& list);
    // A parameter blob as text lines: zlib-inflated, then UTF-8 / UTF-16 by byte-order
    // mark, else Windows-1252. Empty for an empty blob; false when the stream is damaged.
    static bool ParamBlobToLines(const QByteArray& blob, QStringList& lines);

private:
    // The parameter lines of a row from its Params blob and its language's text blob.
    static bool ParamsFromBlobs(const QByteArray& params, const QByteArray& texts, QStringList& lines);
    bool EnsureDatabaseFile();
    bool CreateTable(const QString& tableName, const QStringList& columns, const QStringList& indexes);
    bool CreateSysData();
    bool CreateMApplication();
    bool CreateMAppValue();
    bool CreateMOrder();
    bool CreateMData(bool longForm);
    bool CreateMExport();
    bool CreateMEmployee();
    bool CreateMProjectService();
    bool CreateMProjectMember();
    bool CreateMBlob();
    bool CreateStreet();

    QStringList SQLCmd;
    QString TableName;
    const QString CreateSyntax = QStringLiteral("CREATE TABLE IF NOT EXISTS ");
};
