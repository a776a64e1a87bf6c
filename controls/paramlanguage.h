#pragma once
// The parameter language of screen definitions as pure functions: parameter
// lines, placeholders, SQL values and the safe substitution of values into
// statements. The control objects build on these; nothing here touches a
// database or a widget.
#include <QString>
#include <QStringList>
#include <functional>

namespace ParamLang {

// ---- Parameter lines ("Key=Value", keys case-insensitive, the first line wins)

// The value of key in lines; empty when absent (a missing key and an empty value are the same).
QString Value(const QStringList& lines, const QString& key);
// Index of the first line whose key is key (case-insensitive); -1 when none.
int IndexOf(const QStringList& lines, const QString& key);
// Replaces the first line with that key by "key=value", or appends such a line.
void SetValue(QStringList& lines, const QString& key, const QString& value);
// Splits a parameter text into its lines (CR LF, LF or CR).
QStringList SplitLines(const QString& text);

// Integer of a text, or def when the text is not an integer (surrounding blanks allowed).
int ToIntDef(const QString& text, int def);

// ---- SQL values: "SQL" + database digit + ":" + statement

struct TSqlValue {
    bool IsSql = false;
    QChar Database;    // the fourth character: '1' import, '2' third database, anything else work
    QString Statement; // the text after the colon, trimmed
};
// Decides whether a text is an SQL value: it begins with "SQL" and its first ":" is the fifth character.
TSqlValue ParseSqlValue(const QString& text);
inline bool IsSqlValue(const QString& text) {
    return ParseSqlValue(text).IsSql;
}

// ---- Escaping for SQLite statements

// Escapes a text for use between the apostrophes of a string literal: apostrophes
// doubled, every ampersand written as a concatenated cast of its code.
QString StrToSQLString(const QString& text);
// A quoted literal of text, or NULL when empty.
QString SQLQuotedString(const QString& text);
// True for a plain decimal number (optional minus, digits, optional fraction with a point).
bool IsPlainNumber(const QString& text);

// ---- Placeholders

// Replaces every "#name#" in text by value (exact match).
void ReplacePlaceholder(QString& text, const QString& name, const QString& value);

// How a value is written into a statement where its placeholder stands outside
// any quotes of the statement text.
enum class TBareValue {
    NumberOrLiteral, // a plain number as it is, anything else as a quoted literal
    QuotedOrNull,    // always SQLQuotedString (a quoted literal, NULL when empty)
    Raw              // unchanged (for trusted SQL expressions such as #SQLNow#)
};

struct TPlaceholderValue {
    QString Name; // without the "#" characters
    QString Value;
    TBareValue Bare = TBareValue::NumberOrLiteral;
};

// Replaces the named placeholders in text in one pass (a replaced value is never
// scanned again). With asStatement the text is an SQL statement: inside a
// '...' literal a value is escaped with StrToSQLString, inside a "..." identifier
// its double quotes are doubled, and outside quotes it is written as its
// TPlaceholderValue::Bare says; so a value can never end a literal or add SQL.
QString Substitute(const QString& text, const QList<TPlaceholderValue>& values, bool asStatement);

// The application values that replace the build-time placeholders of a definition.
struct TAppPlaceholders {
    QString Version;
    QString License;
    int Application = 0;
    int Mask = 0;
    int MDevice = 0;
    int Employee = 0;
    int MOrder = 0;
    int Offset1 = 0;
    int Offset2 = 0;
    int Language = 0;
    QString SQLNow; // the work database's expression for the current time
    QString Os = QStringLiteral("Windows");
};

// Keys whose value is always run as a statement by the control objects.
bool IsStatementKey(const QString& key);

// Replaces #Version#, #License#, #Application#, #Mask#, #MDevice#, #Employee#,
// #MOrder#, #Offset1#, #Offset2#, #Language#, #SQLNow# and #Os# in a parameter
// text, line by line; in lines whose value is a statement (an SQL value or a
// statement key, decided on the definition's own text) the values are written safely.
QString ApplyAppPlaceholders(const QString& text, const TAppPlaceholders& app);

// ---- GetParam without the database step

// Where the run-time placeholders get their values.
class TParamLookup {
public:
    virtual ~TParamLookup() = default;
    virtual int GlobalValueCount() const = 0;
    virtual QString GlobalValue(int index) const = 0; // 0-based
    virtual QString SysValue(int id) const = 0;       // 1..150
};

// "\r\n" (four characters) becomes CR LF and "\t" a TAB.
QString ConvertLineBreaks(const QString& text);

// Resolves a raw parameter value: line breaks, #GlobalValueN# (1..count),
// #SysDataN# (1..150) and, when cvalues is given, #CValue1#..#CValue5#.
// Whether the text is a statement is decided on the raw text before anything is
// replaced (an SQL value), or forced by asStatement (SQLBefore, SQLAfter).
// cvaluesQuoted: CValues outside quotes become SQLQuotedString (as SQLAfter wants).
struct TResolved {
    QString Text;
    TSqlValue Sql; // IsSql when the raw text was an SQL value; Statement resolved
};
TResolved Resolve(const QString& raw, const TParamLookup& lookup, const QStringList* cvalues, bool asStatement = false,
                  bool cvaluesQuoted = false);

// ---- Values

// The lines of a plain Values text: every "|" is a line break.
QStringList SplitPlainValues(const QString& text);
// Lines from query rows: the first column, or "first=second" when there are two or more
// columns; a single resulting line containing "|" is split at every "|".
QStringList ValuesFromRows(const QList<QStringList>& rows);
// Merges stored lines into the definition's values: appended past the end, filling
// lines that are empty after trimming, leaving non-empty definition lines as they are.
QStringList MergeStoredValues(const QStringList& values, const QStringList& stored);
// Exactly five lines: extra lines dropped from the end, missing ones added empty.
QStringList FiveValues(const QStringList& values);

} // namespace ParamLang
