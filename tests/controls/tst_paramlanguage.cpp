// The parameter language, colours, validation and the action table as tables.
#include "controls/controlrules.h"
#include "controls/paramlanguage.h"

#include <QtTest>

using namespace ParamLang;

namespace {

// In-memory lookup for Resolve, so the cases need no database or running program. An entry that a
// case leaves unset reads as an empty string, because both containers return a default QString for
// an unknown position or key.
class TFakeLookup : public TParamLookup {
public:
    // Slots count from 0 but placeholders from 1: #GlobalValue1# reads Globals[0] and
    // #GlobalValue40# reads Globals[39]. GlobalValueCount reports this size, so changing it moves
    // the limit that the #GlobalValue41# case checks.
    QStringList Globals = QStringList(40, QString());
    // Keyed by the number in the placeholder itself, without a shift: #SysData5# reads Sys[5].
    QMap<int, QString> Sys;
    int GlobalValueCount() const override { return Globals.size(); }
    QString GlobalValue(int index) const override { return Globals.value(index); }
    QString SysValue(int id) const override { return Sys.value(id); }
};

} // namespace

// Qt Test calls each private slot as a test. A slot ending in _data runs first and fills a table,
// then the slot of the same name runs once per row and reads the columns with QFETCH. Column names
// and types must match between the two, or the fetch fails at run time rather than at compile
// time.
class TestParamLanguage : public QObject {
    Q_OBJECT
private slots:
    void paramLines_data();
    void paramLines();
    void setParam();
    void sqlValue_data();
    void sqlValue();
    void strToSQLString_data();
    void strToSQLString();
    void resolve_data();
    void resolve();
    void sqlDecidedOnDefinitionText();
    void appPlaceholders_data();
    void appPlaceholders();
    void values_data();
    void values();
    void valuesFromRows_data();
    void valuesFromRows();
    void merge_data();
    void merge();
    void color_data();
    void color();
    void validation_data();
    void validation();
    void action_data();
    void action();
    void wordTables();
};

void TestParamLanguage::paramLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("case-insensitive key") << "LabelText=Name\nNext=140"
                                          << "labeltext"
                                          << "Name";
    QTest::newRow("first line wins") << "Next=140\nnext=150"
                                     << "NEXT"
                                     << "140";
    QTest::newRow("missing key is empty") << "Next=140"
                                          << "Text"
                                          << "";
    // A key that is present but empty ends the search, so "later" is not reached.
    QTest::newRow("empty value") << "Text=\nText=later"
                                 << "Text"
                                 << "";
    // Only the first '=' separates name and value, which lets SQL with comparisons be stored as a
    // value.
    QTest::newRow("value keeps further =") << "Values=SQL0:SELECT a=b"
                                           << "Values"
                                           << "SQL0:SELECT a=b";
    QTest::newRow("prefix key is another key") << "LabelText=A\nText=B"
                                               << "Text"
                                               << "B";
    QTest::newRow("CR LF lines") << "A=1\r\nB=2\r\n"
                                 << "b"
                                 << "2";
    // Blanks around the name are ignored in the line and in the key, but the value keeps its
    // leading blank, hence " x" and not "x".
    QTest::newRow("blanks around the key") << "Tex=0\n  Text \t= x\nText=y"
                                           << " text "
                                           << " x";
    // The name ends at the first '=', so the first line is name "A" with value "B=1", and a key
    // containing '=' can match nothing.
    QTest::newRow("no '=' in a name") << "A=B=1\nA=2"
                                      << "A=B"
                                      << "";
    // "Tex" is too short, "TextAlign" too long and "Te xt" has an inner blank that is not removed.
    // Only "Text  " equals the key after trimming.
    QTest::newRow("longer and shorter names") << "Tex=1\nTextAlign=2\nTe xt=3\nText  =4"
                                              << "Text"
                                              << "4";
    // A line starting with '=' has an empty name, and an empty key finds it instead of being
    // refused.
    QTest::newRow("empty name") << "A=1\n=2"
                                << ""
                                << "2";
    QTest::newRow("case of non-ASCII keys") << "Größe=1\nGRÖSSE=2\nGRÖßE=3"
                                            << "größe"
                                            << "1";
    QTest::newRow("same length, another first letter") << "Left=1\nnext=2\nText=3"
                                                       << "TEXT"
                                                       << "3";
    QTest::newRow("same first letter, another name") << "Tent=1\ntExt=2"
                                                     << "Text"
                                                     << "2";
    // KELVIN SIGN folds to 'k': a first letter outside ASCII is left to the full comparison.
    QTest::newRow("first letter folding into ASCII") << QString::fromUtf8("\u212Aey=1\nkey=2")
                                                     << "key"
                                                     << "1";
}

// Runs SplitLines and Value together, so the CR LF row also proves that no carriage return is left
// at the end of a value.
void TestParamLanguage::paramLines() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(Value(SplitLines(text), key), expected);
}

// SetValue changes the list in place. It replaces only the first matching line and writes the key
// in the caller's spelling, so "next=1" becomes "NEXT=9" while the later duplicate "Next=2" stays.
// A key without a line is appended at the end.
void TestParamLanguage::setParam() {
    QStringList lines{"Text=a", "next=1", "Next=2"};
    SetValue(lines, "NEXT", "9");
    QCOMPARE(lines, (QStringList{"Text=a", "NEXT=9", "Next=2"}));
    SetValue(lines, "Width", "10");
    QCOMPARE(lines.last(), QString("Width=10"));
}

void TestParamLanguage::sqlValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isSql");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("statement");
    // Blanks around the statement are trimmed on both sides.
    QTest::newRow("work") << "SQL0: SELECT 1 " << true << "0"
                          << "SELECT 1";
    QTest::newRow("import") << "SQL1:SELECT 2" << true << "1"
                            << "SELECT 2";
    QTest::newRow("third") << "SQL2:SELECT 3" << true << "2"
                           << "SELECT 3";
    // The character before the colon is returned as it stands: Database is "x" here, not "0".
    QTest::newRow("other digit is work db") << "SQLx:SELECT 4" << true << "x"
                                            << "SELECT 4";
    QTest::newRow("lower case is text") << "sql0:SELECT 1" << false << ""
                                        << "";
    // The colon has to follow exactly one character after "SQL". In "SQL10:" that place holds '0',
    // so the whole text is an ordinary value.
    QTest::newRow("colon elsewhere") << "SQL10:SELECT 1" << false << ""
                                     << "";
    QTest::newRow("plain text") << "Hallo" << false << ""
                                << "";
}

// Database and Statement are compared only for rows that expect SQL; in the other rows those two
// columns are just fillers.
void TestParamLanguage::sqlValue() {
    QFETCH(QString, text);
    QFETCH(bool, isSql);
    QFETCH(QString, db);
    QFETCH(QString, statement);
    const TSqlValue v = ParseSqlValue(text);
    QCOMPARE(v.IsSql, isSql);
    if (isSql) {
        QCOMPARE(QString(v.Database), db);
        QCOMPARE(v.Statement, statement);
    }
}

// The escaped column is the text for use between quotes that are already there, the quoted column
// is a complete SQL literal.
void TestParamLanguage::strToSQLString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "abc"
                           << "abc"
                           << "'abc'";
    QTest::newRow("apostrophe") << "O'Neil"
                                << "O''Neil"
                                << "'O''Neil'";
    // An ampersand closes the literal, appends byte 0x26 through a cast and opens the literal
    // again. The escaped form is therefore valid SQL only when single quotes surround it.
    QTest::newRow("ampersand") << "Tom & Jerry's"
                               << "Tom '||CAST(X'26' as text)||' Jerry''s"
                               << "'Tom '||CAST(X'26' as text)||' Jerry''s'";
    QTest::newRow("lone ampersand") << "&"
                                    << "'||CAST(X'26' as text)||'"
                                    << "''||CAST(X'26' as text)||''";
    // Two neighbouring casts are joined directly by ||, without the empty literal '' that handling
    // each ampersand separately would leave between them.
    QTest::newRow("two ampersands") << "&&"
                                    << "'||CAST(X'26' as text)||CAST(X'26' as text)||'"
                                    << "''||CAST(X'26' as text)||CAST(X'26' as text)||''";
    // The two functions differ for empty text: escaping returns it empty, while quoting gives the
    // keyword NULL and not ''.
    QTest::newRow("empty is NULL") << ""
                                   << ""
                                   << "NULL";
    // The text's own "||'||" stays: only the casts this escaping writes are chained.
    QTest::newRow("concatenation in the text") << "||'||"
                                               << "||''||"
                                               << "'||''||'";
    // The text's own apostrophe is doubled, which yields ||''|| right after a cast. Shortening
    // that sequence across the finished string would delete characters of the text.
    QTest::newRow("ampersand before concatenation") << "&||'||"
                                                    << "'||CAST(X'26' as text)||'||''||"
                                                    << "''||CAST(X'26' as text)||'||''||'";
}

void TestParamLanguage::strToSQLString() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QFETCH(QString, quoted);
    QCOMPARE(StrToSQLString(text), escaped);
    QCOMPARE(SQLQuotedString(text), quoted);
}

// execMode decides whether the cvalues list is passed at all, and asStatement requests SQL
// escaping for a text without an SQL prefix. The expected texts use the values set up in
// resolve().
void TestParamLanguage::resolve_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("execMode");
    QTest::addColumn<bool>("asStatement");
    QTest::addColumn<QString>("expected");
    // The input is a raw string, so it holds a backslash and a letter, while the expected text
    // holds real control characters.
    QTest::newRow("line breaks") << R"(a\r\nb\tc)" << false << false << "a\r\nb\tc";
    QTest::newRow("global value") << "x#GlobalValue1#y#GlobalValue40#" << false << false << "xG1yG40";
    // Numbers start at 1. A placeholder that is out of range stays in the text as written instead
    // of becoming empty.
    QTest::newRow("GlobalValue0 kept") << "#GlobalValue0#" << false << false << "#GlobalValue0#";
    QTest::newRow("sys data") << "#SysData5#/#SysData150#" << false << false << "S5/S150";
    // 150 is the highest number replaced. The fake would return an empty string for 151, so the
    // unchanged text shows that Resolve itself checks the range.
    QTest::newRow("SysData151 kept") << "#SysData151#" << false << false << "#SysData151#";
    QTest::newRow("leading zero kept") << "#SysData05#/#GlobalValue01#" << false << false << "#SysData05#/#GlobalValue01#";
    QTest::newRow("number missing") << "#SysData#/#SysData5" << false << false << "#SysData#/#SysData5";
    // The '#' that closes one placeholder cannot open the next. After #SysData5# is consumed,
    // "SysData7" is plain text and the following '#' starts #GlobalValue1#.
    QTest::newRow("adjacent, shared #") << "#SysData5#SysData7#GlobalValue1#" << false << false << "S5SysData7G1";
    QTest::newRow("repeated") << "#SysData5##SysData5#" << false << false << "S5S5";
    QTest::newRow("beyond the global count") << "#GlobalValue41#" << false << false << "#GlobalValue41#";
    QTest::newRow("cvalues only in exec mode") << "#CValue1#" << false << false << "#CValue1#";
    QTest::newRow("cvalues") << "#CValue1#,#CValue2#,#CValue5#" << true << false << "v1,v2,a&b";
    // Replacement is a single pass: Globals[2] holds "#SysData5#", and this text is output as it
    // is, not turned into S5.
    QTest::newRow("replaced value not rescanned") << "#GlobalValue3#" << false << false << "#SysData5#";
    QTest::newRow("case-sensitive names") << "#globalvalue1#" << false << false << "#globalvalue1#";
    // Values in statements: inside quotes escaped, outside quoted unless a number.
    QTest::newRow("stmt inside quotes") << "SQL0:SELECT '#GlobalValue2#'" << false << false << "SQL0:SELECT 'it''s'";
    QTest::newRow("stmt outside quotes text")
        << "SQL0:SELECT #GlobalValue2#" << false << false << "SQL0:SELECT 'it''s'";
    QTest::newRow("stmt outside quotes word")
        << "SQL0:SELECT #GlobalValue1#+1" << false << false << "SQL0:SELECT 'G1'+1";
    // The value "-12.5" is a number, so it stays usable in arithmetic and comparisons.
    QTest::newRow("stmt number stays bare") << "SQL0:SELECT #SysData7#" << false << false << "SQL0:SELECT -12.5";
    // The value starts with a digit but is not a number as a whole, so all of it becomes one
    // literal.
    QTest::newRow("stmt injection outside") << "SQL0:SELECT * FROM T WHERE Id=#CValue3#" << true << false
                                            << "SQL0:SELECT * FROM T WHERE Id='1 OR 1=1; DROP TABLE T'";
    QTest::newRow("stmt injection inside") << "SQL0:SELECT * FROM T WHERE N='#CValue4#'" << true << false
                                           << "SQL0:SELECT * FROM T WHERE N='x'' OR ''1''=''1'";
    QTest::newRow("stmt ampersand inside")
        << "SQL0:SELECT '#CValue5#'" << true << false << "SQL0:SELECT 'a'||CAST(X'26' as text)||'b'";
    // Inside double quotes it is the double quote that gets doubled: a"b becomes a""b.
    QTest::newRow("stmt double quotes") << "SQL0:SELECT \"#GlobalValue4#\"" << false << false
                                        << "SQL0:SELECT \"a\"\"b\"";
    // The doubled quote after x does not end the literal, so the value is still inside it and is
    // escaped without getting quotes of its own.
    QTest::newRow("stmt after doubled quote")
        << "SQL0:SELECT 'x''#GlobalValue2#'" << false << false << "SQL0:SELECT 'x''it''s'";
    // There is no SQL prefix here; asStatement alone causes the quoting. The next row has the same
    // value without it and keeps the single apostrophe.
    QTest::newRow("forced statement") << "UPDATE T SET A=#GlobalValue2#" << false << true << "UPDATE T SET A='it''s'";
    QTest::newRow("plain text not escaped") << "it: #GlobalValue2#" << false << false << "it: it's";
}

void TestParamLanguage::resolve() {
    QFETCH(QString, raw);
    QFETCH(bool, execMode);
    QFETCH(bool, asStatement);
    QFETCH(QString, expected);
    TFakeLookup lookup;
    lookup.Globals[0] = "G1";
    lookup.Globals[1] = "it's";
    lookup.Globals[2] = "#SysData5#";
    lookup.Globals[3] = "a\"b";
    lookup.Globals[39] = "G40";
    lookup.Sys[5] = "S5";
    lookup.Sys[7] = "-12.5";
    lookup.Sys[150] = "S150";
    // #CValue1# reads the first entry, so the list also counts from 0 while the placeholders count
    // from 1.
    const QStringList cvalues{"v1", "v2", "1 OR 1=1; DROP TABLE T", "x' OR '1'='1", "a&b"};
    // A null pointer means that there are no cvalues, and their placeholders then stay in the
    // text.
    const TResolved r = Resolve(raw, lookup, execMode ? &cvalues : nullptr, asStatement);
    QCOMPARE(r.Text, expected);
}

// Whether a text is SQL is judged on the raw definition, before placeholders are replaced. Judging
// the resolved text would turn the stored DELETE value below into a statement.
void TestParamLanguage::sqlDecidedOnDefinitionText() {
    // A typed value that looks like an SQL value never becomes a statement.
    TFakeLookup lookup;
    lookup.Globals[0] = "SQL0:DELETE FROM MData";
    const TResolved fromGlobal = Resolve("#GlobalValue1#", lookup, nullptr);
    QVERIFY(!fromGlobal.Sql.IsSql);
    QCOMPARE(fromGlobal.Text, QString("SQL0:DELETE FROM MData"));
    const QStringList cvalues{"SQL0:DELETE FROM MData"};
    QVERIFY(!Resolve("#CValue1#", lookup, &cvalues).Sql.IsSql);
    // A definition's SQL value is one, with its statement resolved.
    const TResolved def = Resolve("SQL1: SELECT Name FROM T WHERE Id=#CValue1#", lookup, &cvalues);
    QVERIFY(def.Sql.IsSql);
    QCOMPARE(QString(def.Sql.Database), QString("1"));
    // The same SQL-looking value ends up as a quoted literal inside the definition's statement.
    QCOMPARE(def.Sql.Statement, QString("SELECT Name FROM T WHERE Id='SQL0:DELETE FROM MData'"));
}

// The rows rely on the values set in appPlaceholders(). Language and the system name are not set
// there, so 0 and Windows are what the code yields by default.
void TestParamLanguage::appPlaceholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("numbers") << "A=#Application#/#Mask#/#MOrder#/#Offset1#/#Offset2#/#Language#/#Employee#/#MDevice#"
                             << "A=3/140/77/1/2/0/12/9";
    QTest::newRow("texts") << "Text=#Version# #License# #Os#"
                           << "Text=2.5 Lic'1 Windows";
    // #SQLNow# stands for an SQL expression and is inserted unquoted; as a literal, the function
    // call would be mere text.
    QTest::newRow("sql now raw") << "Values=SQL0:SELECT #SQLNow#"
                                 << "Values=SQL0:SELECT DATETIME('now')";
    QTest::newRow("text escaped in sql value") << "Values=SQL0:SELECT '#License#'"
                                               << "Values=SQL0:SELECT 'Lic''1'";
    // The key SQLAfter marks its value as a statement even without an SQL prefix, so the licence
    // text is quoted and its apostrophe doubled.
    QTest::newRow("text quoted in statement key") << "SQLAfter=UPDATE T SET V=#License#"
                                                  << "SQLAfter=UPDATE T SET V='Lic''1'";
    QTest::newRow("case-sensitive") << "Text=#mask#"
                                    << "Text=#mask#";
    // The text is replaced as a whole and each line keeps its own ending, CR LF or LF.
    QTest::newRow("line ends kept") << "A=#Mask#\r\nB=#Mask#\n"
                                    << "A=140\r\nB=140\n";
}

void TestParamLanguage::appPlaceholders() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TAppPlaceholders app;
    app.Version = "2.5";
    app.License = "Lic'1";
    app.Application = 3;
    app.Mask = 140;
    app.MOrder = 77;
    app.Offset1 = 1;
    app.Offset2 = 2;
    app.Employee = 12;
    app.MDevice = 9;
    app.SQLNow = "DATETIME('now')";
    QCOMPARE(ApplyAppPlaceholders(text, app), expected);
}

void TestParamLanguage::values_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("three texts") << "A|B|C" << QStringList{"A", "B", "C"};
    // Empty parts are kept so that the later values hold their positions.
    QTest::newRow("empty middle") << "A||C" << QStringList{"A", "", "C"};
    QTest::newRow("single") << "A" << QStringList{"A"};
}

void TestParamLanguage::values() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitPlainValues(text), expected);
}

void TestParamLanguage::valuesFromRows_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one column") << QList<QStringList>{{"a"}, {"b"}} << QStringList{"a", "b"};
    // Two columns are joined as "first=second".
    QTest::newRow("two columns") << QList<QStringList>{{"17", "Müller"}, {"18", "Meier"}}
                                 << QStringList{"17=Müller", "18=Meier"};
    // Only a lone row is split at '|'. With several rows, as in the next case, the character
    // belongs to the value.
    QTest::newRow("single row split") << QList<QStringList>{{"x|y"}} << QStringList{"x", "y"};
    QTest::newRow("several rows not split") << QList<QStringList>{{"x|y"}, {"z"}} << QStringList{"x|y", "z"};
}

void TestParamLanguage::valuesFromRows() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, expected);
    QCOMPARE(ValuesFromRows(rows), expected);
}

void TestParamLanguage::merge_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    // Values are matched by position: "A" and "C" stay, the gap takes "2", and the fourth stored
    // value is appended because the definition has only three.
    QTest::newRow("fills gaps and extends")
        << QStringList{"A", "", "C"} << QStringList{"1", "2", "3", "4"} << QStringList{"A", "2", "C", "4"};
    QTest::newRow("blank counts as empty") << QStringList{" \t"} << QStringList{"1"} << QStringList{"1"};
    QTest::newRow("no definition values") << QStringList{} << QStringList{"1", "2"} << QStringList{"1", "2"};
    QTest::newRow("nothing stored") << QStringList{"A"} << QStringList{} << QStringList{"A"};
}

void TestParamLanguage::merge() {
    QFETCH(QStringList, values);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    QCOMPARE(MergeStoredValues(values, stored), expected);
    // The merged rows hold between one and four values, so this checks that FiveValues pads a
    // short list to five.
    QCOMPARE(FiveValues(expected).size(), 5);
}

// Expected colours are written as 0xAARRGGBB.
void TestParamLanguage::color_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("argb");
    // A single number has red in its lowest byte and blue in its highest. 32768 is 0x008000, which
    // is green, while 255 is red and 16711680, or 0xFF0000, is blue.
    QTest::newRow("bgr number green") << "32768" << 0xFF008000u;
    QTest::newRow("bgr number red") << "255" << 0xFFFF0000u;
    QTest::newRow("bgr number blue") << "16711680" << 0xFF0000FFu;
    QTest::newRow("rgb red") << "255,0,0" << 0xFFFF0000u;
    // The optional fourth part is alpha, and 128 becomes 0x80 in the top byte.
    QTest::newRow("rgba half blue") << "0,0,255,128" << 0x800000FFu;
    QTest::newRow("light sky blue") << "135,206,250" << 0xFF87CEFAu;
    QTest::newRow("colour name is black") << "red" << 0xFF000000u;
    // The missing blue part counts as 0: 10 is 0x0A and 20 is 0x14.
    QTest::newRow("two parts") << "10,20" << 0xFF0A1400u;
    // Parts wrap instead of being clamped: 256 gives 0, 257 gives 1 and -1 gives 255.
    QTest::newRow("modulo 256") << "256,257,-1" << 0xFF0001FFu;
    // An unreadable alpha becomes 255, unlike an unreadable colour part, which becomes 0.
    QTest::newRow("bad alpha is opaque") << "1,2,3,x" << 0xFF010203u;
    QTest::newRow("bad part is 0") << "x,2,3" << 0xFF000203u;
}

void TestParamLanguage::color() {
    QFETCH(QString, text);
    QFETCH(quint32, argb);
    QCOMPARE(GetColor(text), argb);
}

// In a "typ:" rule the letter selects the kind of check and the digit tells whether a value is
// required: 1 rejects empty input, 0 accepts it.
void TestParamLanguage::validation_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("stored");
    QTest::newRow("n1 comma") << "typ:n1"
                              << "3,5" << true << "3.5";
    QTest::newRow("n1 point") << "typ:n1"
                              << "3.5" << true << "3.5";
    QTest::newRow("n1 empty") << "typ:n1"
                              << "" << false << "";
    QTest::newRow("n0 empty") << "typ:n0"
                              << "" << true << "";
    QTest::newRow("n1 text") << "typ:n1"
                             << "abc" << false << "abc";
    // Two separators make the number invalid, and the comma is then left as typed. It is changed
    // to a point only in accepted input.
    QTest::newRow("n1 two separators") << "typ:n1"
                                       << "1.2,3" << false << "1.2,3";
    QTest::newRow("i1 letters") << "typ:i1"
                                << "12a" << false << "12a";
    QTest::newRow("i1 number") << "TYP:I1"
                               << "-12" << true << "-12";
    // This kind also rewrites the value: letters become upper case and the blank is removed.
    QTest::newRow("u0 upper") << "typ:u0"
                              << "ab 12" << true << "AB12";
    QTest::newRow("other letter") << "typ:x1"
                                  << "anything" << true << "anything";
    // Without a digit the rule behaves as with 1, so empty input is rejected.
    QTest::newRow("one-character spec empty") << "typ:n"
                                              << "" << false << "";
    QTest::newRow("mask not tested") << "mask:999"
                                     << "abc" << true << "abc";
    QTest::newRow("zero rule") << "0"
                               << "x" << false << "x";
    QTest::newRow("ticked check") << "1"
                                  << "1" << true << "1";
    QTest::newRow("absent rule") << ""
                                 << "" << true << "";
    // With nothing before the colon the rule has no effect; "typ:n1" would reject this empty
    // value.
    QTest::newRow("colon first") << ":n1"
                                 << "" << true << "";
}

void TestParamLanguage::validation() {
    QFETCH(QString, rule);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(QString, stored);
    const TValidation v = ValidateValue(rule, value);
    QCOMPARE(v.Valid, valid);
    QCOMPARE(v.Value, stored);
}

// A known action name decides the result; otherwise the row is chosen from cType, with index cType
// - 2000.
void TestParamLanguage::action_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("cType");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("style");
    // The name wins over cType 2002, which alone would give index 2. ActionName keeps the caller's
    // spelling instead of the table's "FileExit".
    QTest::newRow("by name any case") << "fileexit" << 2002 << 0 << "fileexit"
                                      << "stoptoolbutton";
    QTest::newRow("photo") << "Foto" << 2010 << 3 << "Foto"
                           << "cameratoolbutton";
    QTest::newRow("unknown on 2001") << "Nope" << 2001 << 1 << "PreviousForm"
                                     << "arrowlefttoolbutton";
    QTest::newRow("empty on 2002") << "" << 2002 << 2 << "NextForm"
                                   << "arrowrighttoolbutton";
    QTest::newRow("empty on 2000") << "" << 2000 << 0 << "FileExit"
                                   << "stoptoolbutton";
    QTest::newRow("home 2099") << "" << 2099 << 99 << "NextForm"
                               << "arrowuptoolbutton";
    // Without a row for 2050 the name and style are those of NextForm, yet Index is still 50.
    // Index can therefore lie beyond the table and must not be used unchecked as a position in it.
    QTest::newRow("no row 2050") << "" << 2050 << 50 << "NextForm"
                                 << "arrowrighttoolbutton";
    QTest::newRow("flip") << "FLIPFOTO" << 2001 << 15 << "FLIPFOTO"
                          << "arrowrighttoolbutton";
}

void TestParamLanguage::action() {
    QFETCH(QString, action);
    QFETCH(int, cType);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, style);
    const TActionChoice c = ResolveAction(action, cType);
    QCOMPARE(c.Index, index);
    QCOMPARE(c.ActionName, name);
    QCOMPARE(c.StyleLookup, style);
}

// An unknown word gives an empty optional, which leaves the choice of a default to the caller.
void TestParamLanguage::wordTables() {
    QCOMPARE(ParseAlign("Client"), std::optional(TAlignKind::Client));
    QCOMPARE(ParseAlign("MOSTTOP"), std::optional(TAlignKind::MostTop));
    QVERIFY(!ParseAlign("middle").has_value());
    // A text with several style words still yields a single kind.
    QCOMPARE(ParseFontStyle("Bold Italic"), std::optional(TFontStyleKind::Bold));
    QCOMPARE(ParseFontStyle("italic underline"), std::optional(TFontStyleKind::Italic));
    QVERIFY(!ParseFontStyle("regular").has_value());
    QCOMPARE(ParseTextAlign("Right", false), std::optional(TTextAlignKind::Trailing));
    // The flag selects the word set: "top" is unknown with false and means Leading with true.
    QVERIFY(!ParseTextAlign("top", false).has_value());
    QCOMPARE(ParseTextAlign("top", true), std::optional(TTextAlignKind::Leading));
    // 0 is a valid placement, so callers must test whether a value is present and not whether it
    // is zero. Unlike the alignment words above, placement words are case-sensitive.
    QCOMPARE(ParsePlacement("bottom"), std::optional(0));
    QVERIFY(!ParsePlacement("Bottom").has_value());
}

// Provides a main without a GUI application, so the tests run without a display. The moc file has
// to be included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestParamLanguage)
#include "tst_paramlanguage.moc"
