// The parameter language: parameter lines, SQL-value detection, placeholder
// substitution and the escaping of values for statements. Besides "no crash",
// it checks that a substituted value, whatever it holds, never leaves its
// literal or identifier: SQLite reads back exactly the value and sees one
// statement.
#include "controls/paramlanguage.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/sqliteprobe.h"

using namespace ParamLang;

namespace {

class TLookup : public TParamLookup {
public:
    explicit TLookup(QString v) : V(std::move(v)) {}
    int GlobalValueCount() const override { return 3; }
    QString GlobalValue(int) const override { return V; }
    QString SysValue(int) const override { return V; }
    QString V;
};

void checkLiteral(const QString& statement, const QString& value, const char* what) {
    const TSqlProbe p = ProbeSql(statement);
    FUZZ_CHECK(p.Compiled && !p.Tail && p.Columns == 1, "%s: statement [%s] for value [%s]", what,
               FuzzShow(statement).constData(), FuzzShow(value).constData());
    FUZZ_CHECK(!p.IsNull && p.Text == value, "%s: read back [%s] for value [%s] via [%s]", what,
               FuzzShow(p.Text).constData(), FuzzShow(value).constData(), FuzzShow(statement).constData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = FuzzParts(data, size, 3);
    const QString text = QString::fromUtf8(parts[0]);
    const QString value = QString::fromUtf8(parts[1]);
    const QString key = QString::fromUtf8(parts[2]);

    // Parameter lines: whatever the text, a value set under a key is the value read under it.
    QStringList lines = SplitLines(text);
    (void)IndexOf(lines, key);
    (void)Value(lines, key);
    (void)ToIntDef(text, 0);
    if (!key.contains(QLatin1Char('=')) && !key.trimmed().isEmpty() && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r'))) {
        SetValue(lines, key, value);
        FUZZ_CHECK(Value(lines, key) == value, "SetValue/Value for key [%s]", FuzzShow(key).constData());
    }

    // SQL values: the decision and the parts.
    const TSqlValue sql = ParseSqlValue(text);
    FUZZ_CHECK(sql.IsSql == (text.startsWith(QLatin1String("SQL")) && text.indexOf(QLatin1Char(':')) == 4),
               "ParseSqlValue decision");
    if (sql.IsSql)
        FUZZ_CHECK(sql.Statement == text.mid(5).trimmed() && sql.Database == text.at(3), "ParseSqlValue parts");

    // Plain values and merging.
    const QStringList plain = SplitPlainValues(text);
    (void)ValuesFromRows({plain, {value}, {value, key}});
    (void)MergeStoredValues(plain, SplitLines(value));
    FUZZ_CHECK(FiveValues(plain).size() == 5, "FiveValues");
    (void)IsPlainNumber(value);

    // Placeholders in arbitrary definition texts, as plain text and as statements.
    const QList<TPlaceholderValue> values = {{QStringLiteral("V"), value, TBareValue::NumberOrLiteral},
                                             {QStringLiteral("Q"), value, TBareValue::QuotedOrNull},
                                             {key, value, TBareValue::Raw}};
    (void)Substitute(text, values, false);
    (void)Substitute(text, values, true);
    TAppPlaceholders app;
    app.Version = value;
    app.License = value;
    app.Os = key;
    app.SQLNow = QStringLiteral("DATETIME('now')");
    (void)ApplyAppPlaceholders(text, app);
    const TLookup lookup(value);
    const QStringList cvalues = {value, key};
    (void)Resolve(text, lookup, &cvalues, false, false);
    (void)Resolve(text, lookup, &cvalues, true, true);

    // Escaping: a substituted value never ends its literal or identifier.
    {
        if (!value.isEmpty())
            checkLiteral(QStringLiteral("SELECT ") + SQLQuotedString(value), value, "SQLQuotedString");
        checkLiteral(QStringLiteral("SELECT '") + StrToSQLString(value) + QLatin1Char('\''), value, "StrToSQLString");
        checkLiteral(Substitute(QStringLiteral("SELECT '#V#'"), values, true), value, "literal placeholder");
        checkLiteral(Substitute(QStringLiteral("SELECT 'a#V#b'"), values, true), QLatin1Char('a') + value + 'b',
                     "placeholder inside a literal");
        if (!IsPlainNumber(value))
            checkLiteral(Substitute(QStringLiteral("SELECT #V#"), values, true), value, "bare placeholder");
        if (!value.isEmpty())
            checkLiteral(Substitute(QStringLiteral("SELECT #Q#"), values, true), value, "quoted placeholder");
        else
            FUZZ_CHECK(Substitute(QStringLiteral("SELECT #Q#"), values, true) == QLatin1String("SELECT NULL"),
                       "empty quoted placeholder");
        // Inside a quoted identifier the value becomes exactly the column's name (an
        // identifier cannot hold a NUL; SQLite refuses such a statement).
        if (!value.contains(QChar(0))) {
            const TSqlProbe ident = ProbeSql(Substitute(QStringLiteral("SELECT 1 AS \"#V#\""), values, true));
            FUZZ_CHECK(ident.Compiled && !ident.Tail && ident.ColumnName == value, "identifier placeholder [%s]",
                       FuzzShow(value).constData());
        }
        // An SQL value's statement, resolved from the run-time values.
        const TResolved r = Resolve(QStringLiteral("SQL1:SELECT '#SysData5#'"), lookup, nullptr);
        FUZZ_CHECK(r.Sql.IsSql, "Resolve keeps the SQL value");
        checkLiteral(r.Sql.Statement, value, "resolved SysData");
        if (!value.isEmpty()) {
            const TResolved c = Resolve(QStringLiteral("SELECT #CValue1#"), lookup, &cvalues, true, true);
            checkLiteral(c.Text, value, "resolved CValue");
        }
        const QString applied =
            ApplyAppPlaceholders(QStringLiteral("SQLBefore=SELECT '#Version#'"), app).mid(QStringLiteral("SQLBefore=").size());
        checkLiteral(applied, value, "application placeholder");
    }
    return 0;
}
