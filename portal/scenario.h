#pragma once
// A scenario: the readable text sources of one import database (screens with
// their definition rows, lookup values, employees, orders and their values,
// project data, portal system values). LoadScenario reads a scenario folder;
// the format is described in docs/scenario-format.md.
#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// One definition row of a screen (a row of MApplication).
struct TScenarioRow {
    int CType = 0;
    int Position = 0;
    int DType = 0;
    int Parent = 0; // from the row header or a "Parent=" parameter line
    bool ParentInHeader = false;
    QStringList Params;           // parameter lines exactly as written (the header's parent first)
    QMap<int, QStringList> Texts; // language 0..9 -> "Name=Text" lines
    QString File;
    int Line = 0;
};

struct TScenarioScreen {
    int Application = 0;
    int Mask = 0;
    QString Name;
    QString File;
    int Line = 0;
    bool HeaderOk = true; // application and mask were read
    QVector<TScenarioRow> Rows;
};

// One row of a data table (MOrder, MAppValue, MEmployee, MData, MProjectService,
// MProjectMember, Street), column name -> text. Column names are as written.
struct TScenarioRecord {
    QString Table;
    QVector<QPair<QString, QString>> Fields;
    QString File;
    int Line = 0;

    QString Value(const QString& column) const; // case-insensitive; empty when absent
};

struct TScenario {
    QString Dir;
    QString Name;
    QString IniFile = QStringLiteral("portal.ini"); // SysData 6 handed to approved devices
    int Tenant = 4711;                              // SysData 5 of devices the portal approves
    QMap<int, QString> SysData;                     // further portal values (ids below 100)
    QVector<TScenarioScreen> Screens;
    QVector<TScenarioRecord> Records;
    QStringList Errors;   // "file:line: message" for everything that could not be read
    QStringList Problems; // read, but what a device would get differs from the text (lint reports them)

    const TScenarioScreen* FindScreen(int application, int mask) const;
    QVector<const TScenarioRecord*> RecordsOf(const QString& table) const;
};

// The three kinds of source file: scenario.txt, a file of screens/, a file of data/.
enum class TScenarioSource { Scenario, Screen, Data };
// Parses the content of one source file into out (appending screens, records and
// errors; shown is the file name used in the error texts).
void ParseScenarioSource(TScenarioSource kind, const QByteArray& content, const QString& shown, TScenario& out);

// Reads <dir>/scenario.txt, <dir>/screens/*.txt and <dir>/data/*.txt (each in
// name order). Returns false when the folder is missing or any file has errors
// (they are listed in out.Errors); what could be read is kept.
bool LoadScenario(const QString& dir, TScenario& out);

// The columns of the data tables of the import schema, in schema order
// (without Id for tables that have one). Empty for an unknown table.
QStringList ScenarioTableColumns(const QString& table);
// The schema spelling of a table name written in any case; empty when unknown.
QString ScenarioTableName(const QString& written);

// Expands the relative date form "{today}", "{today+N}", "{today-N}" optionally
// followed by " hh:mm" inside the braces, e.g. "{today+2 08:30}", into SQLite's
// canonical "yyyy-MM-dd hh:mm:ss" (local date). Other texts, and relative dates
// out of range (more than kScenarioMaxDays away, or no valid time of day), are
// returned unchanged.
QString ExpandScenarioValue(const QString& value);
constexpr int kScenarioMaxDays = 36525; // a hundred years
// Why a value written as a relative date cannot be expanded; empty when it is
// fine or no relative date.
QString ScenarioValueProblem(const QString& value);
