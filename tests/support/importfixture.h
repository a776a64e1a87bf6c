#pragma once
// Builds import databases for tests from readable rows: screen definitions with
// their parameter lines and language texts (compressed as the portal stores them),
// system values, orders, lookup values and rows of any other table of the schema.
//
// C++:
//     TImportFixture fx;
//     TDefinitionRow row;  row.Mask = 5;  row.CType = 2101;
//     row.Params = {"LabelText=#T1#"};  row.Texts[0] = {"T1=Hallo"};  fx.AddDefinition(row);
//     fx.SetSysValue(12, "https://portal/");                 // stored as compressed hex
//     fx.AddRow("MOrder", {{"Id", "1"}, {"Name", "Muster"}});
//     fx.Build(dir.filePath("import.sdb"));
//
// Text (LoadText / BuildFromText):
//     # comment
//     [MApplication Application=0 Mask=5 Position=1 CType=2101 DType=0]
//     LabelText=#T1#
//     [Text 0]
//     T1=Hallo
//     [SysData Id=12]
//     SysValueHex=https://portal/      (compressed hex; "SysValue=" stores the text as is)
//     [MOrder]
//     Id=1
//     Name=Muster
// A section "[Table]" adds one row from its Column=Value lines; a value "NULL"
// stores NULL. Definition sections take the rest of their lines as parameter lines,
// "[Text n]" sections the texts of language n of the definition above.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

enum class TBlobEncoding { Windows1252, Utf8, Utf8Bom, Utf16LeBom };

// Lines joined by CR LF, encoded, zlib-compressed (empty lines -> empty blob).
QByteArray CompressParamLines(const QStringList& lines, TBlobEncoding encoding = TBlobEncoding::Windows1252);

struct TDefinitionRow {
    int Application = 0;
    int Mask = 0;
    int Position = 0;
    int CType = 0;
    int DType = 0;
    QStringList Params;
    QMap<int, QStringList> Texts; // language 0..9 -> Name=Text lines
    TBlobEncoding Encoding = TBlobEncoding::Windows1252;
    int Id = 0; // 0: next free
};

using TColumnValues = QList<QPair<QString, QString>>;

class TImportFixture {
public:
    void AddDefinition(const TDefinitionRow& row);
    // Portal values (ids below 100) are compressed hex on the device; compressedHex
    // stores the value that way.
    void SetSysValue(int id, const QString& value, bool compressedHex = true, int status = 0);
    // One row of any table; values are texts ("NULL" for NULL), quoted on insert.
    void AddRow(const QString& table, const TColumnValues& columns);
    // Parses the text form described above; false with an error for a malformed section.
    bool LoadText(const QString& text, QString* error = nullptr);

    // Writes a new import database (an existing file is replaced) and disconnects.
    bool Build(const QString& fileName, QString* error = nullptr) const;

private:
    struct SysValue {
        int Id;
        QString Value;
        bool Hex;
        int Status;
    };
    QList<TDefinitionRow> Definitions;
    QList<SysValue> SysValues;
    QList<QPair<QString, TColumnValues>> Rows;
};

// Convenience: LoadText + Build.
bool BuildImportDBFromText(const QString& text, const QString& fileName, QString* error = nullptr);
