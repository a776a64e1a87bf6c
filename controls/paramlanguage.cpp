/*
 * Turns the text of a screen definition into usable values: lines are looked up by key,
 * placeholders are filled in and a value that is an SQL statement is told apart from plain text.
 * Substitute does the central work: ApplyAppPlaceholders and Resolve each build a list of named
 * values and pass it on with a flag that says whether the text is a statement. Both settle that
 * flag before they put a value in, so a value cannot turn plain text into SQL. Run-time values
 * come from the caller through TParamLookup, and no result is kept between calls.
 */
#include "controls/paramlanguage.h"

#include "common/utils.h"
#include "data/sqlite.h"

#include <QRegularExpression>

#include <algorithm>

namespace ParamLang {

namespace {
// True when two UTF-16 units are both ASCII and differ even without case: then no case
// folding makes them equal. Any other pair is left to the full comparison.
inline bool AsciiDiffer(char16_t a, char16_t b) {
    // False means undecided here, not equal. Folding can cross the ASCII border: the Kelvin sign
    // U+212A folds to "k", so such pairs must go to the full comparison.
    if (a >= 0x80 || b >= 0x80)
        return false;
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return fold(a) != fold(b);
}
} // namespace

int IndexOf(const QStringList& lines, const QString& key) {
    // Views only: a lookup allocates nothing. Keys seldom have blanks around them,
    // and they are short: both tests are done by hand.
    QStringView k(key);
    // A key of blanks becomes empty here, and an empty key matches a line that begins with '='.
    if (!k.isEmpty() && (k.front().isSpace() || k.back().isSpace()))
        k = k.trimmed();
    for (const QChar c : k) {
        if (c == QLatin1Char('=')) // a name ends at the first '=': it never holds one
            return -1;
    }
    const qsizetype n = k.size();
    // With the key "Color" (n = 5) the character at index 5 decides: '=' in "Color=1" leads to the
    // direct comparison, 's' in "Colors=1" rules the line out, and the blank in "Color =1" sends
    // it to the slower path below.
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.isEmpty() && !line.front().isSpace()) {
            // Without leading blanks the name can only match when the character at the
            // key's length is the '=' or a blank before it: most lines end here.
            if (line.size() <= n)
                continue;
            const QChar c = line.at(n);
            if (c == QLatin1Char('=')) {
                // A first letter that differs settles most other names of the same length.
                if (n > 0 && AsciiDiffer(line.front().unicode(), k.front().unicode()))
                    continue;
                // A match also proves that this '=' is the line's first one, because the key holds
                // none. Without the test above, the key "a=b" would match the line "a=b=c".
                if (QStringView(line).left(n).compare(k, Qt::CaseInsensitive) == 0)
                    return i;
                continue;
            }
            if (!c.isSpace())
                continue;
        }
        // Reached by lines with a leading blank or with a blank at the key's length. "Color Set=1"
        // also gets here for "Color", and fails on the name length, 9 against 5.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Case folding goes character by character: names of other lengths never match.
        const QStringView name = QStringView(line).left(eq).trimmed();
        if (name.size() == n && name.compare(k, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString Value(const QStringList& lines, const QString& key) {
    const int i = IndexOf(lines, key);
    if (i < 0)
        return QString();
    // Everything after the first '=' belongs to the value, further '=' and leading blanks
    // included: "Filter= a=b" gives " a=b".
    return lines[i].mid(lines[i].indexOf(QLatin1Char('=')) + 1);
}

// The whole line is replaced, so the new spelling of the key takes over; later lines with the same
// key stay, hidden behind the first. The key must hold no '=', as IndexOf would never find it and
// each call would append another line.
void SetValue(QStringList& lines, const QString& key, const QString& value) {
    const QString line = key + QLatin1Char('=') + value;
    const int i = IndexOf(lines, key);
    if (i >= 0)
        lines[i] = line;
    else
        lines.append(line);
}

QStringList SplitLines(const QString& text) {
    if (text.isEmpty())
        return {};
    QString t = text;
    // The pair has to go first: if the lone CR were replaced before it, each CR LF would count as
    // two line breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A final line break ends the last line and starts no new one. One empty line is dropped at
    // most: "a\n\n" gives "a" and an empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A number beyond the range of int or with a fraction also falls back: "3.5" with def 10 gives 10.
int ToIntDef(const QString& text, int def) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

TSqlValue ParseSqlValue(const QString& text) {
    TSqlValue r;
    // The colon at index 4 guarantees that at(3) exists. "SQL:" fails because its colon is at
    // index 3, and lower case "sql1:" or a leading blank makes the text a plain value.
    if (text.startsWith(QLatin1String("SQL")) && text.indexOf(QLatin1Char(':')) == 4) {
        r.IsSql = true;
        r.Database = text.at(3);
        r.Statement = text.mid(5).trimmed();
    }
    return r;
}

QString StrToSQLString(const QString& text) {
    // The data layer's escaping, so the two can never drift apart: collapsing
    // "||''||" after the fact would also rewrite such characters of the text itself.
    return SQLiteEscapeText(text);
}

QString SQLQuotedString(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + StrToSQLString(text) + QLatin1Char('\'');
}

bool IsPlainNumber(const QString& text) {
    // Plus signs, exponents and decimal commas do not pass, so bareValue writes "+3", "1e5" and
    // "1,5" as quoted literals.
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return re.match(text).hasMatch();
}

// The value goes in as it is, without any quoting; values for a statement belong in Substitute.
void ReplacePlaceholder(QString& text, const QString& name, const QString& value) {
    const QString ph = QLatin1Char('#') + name + QLatin1Char('#');
    if (text.contains(ph))
        text.replace(ph, value);
}

namespace {

QString bareValue(const TPlaceholderValue& v) {
    switch (v.Bare) {
    case TBareValue::Raw:
        return v.Value;
    case TBareValue::QuotedOrNull:
        return SQLQuotedString(v.Value);
    case TBareValue::NumberOrLiteral:
        break;
    }
    // 12.5 stays 12.5, while it's becomes 'it''s'. An empty value becomes the empty literal ''
    // here, not NULL as under QuotedOrNull.
    if (IsPlainNumber(v.Value))
        return v.Value;
    return QLatin1Char('\'') + StrToSQLString(v.Value) + QLatin1Char('\'');
}

// The numbers n in 1..max for which "#<prefix><n>#" occurs in text (n written
// without leading zeros), ascending and each once: one pass over the text
// instead of a search per possible number.
QList<int> numberedPlaceholders(const QString& text, QLatin1String prefix, int max) {
    QList<int> out;
    const QString start = QLatin1Char('#') + prefix;
    // The search moves on by one character, so a '#' that closes one placeholder may open the
    // next: "#SysData1#SysData2#" lists 1 and 2, although Substitute then replaces just the first.
    for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at + 1)) {
        const qsizetype first = at + start.size();
        qsizetype i = first;
        qint64 n = 0;
        // Stopping once n exceeds max keeps a long row of digits from overflowing: with max 150,
        // "99999" ends at 999 and is rejected below.
        while (i < text.size() && n <= max && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
            n = n * 10 + (text.at(i).unicode() - '0');
            ++i;
        }
        // A leading zero is refused because the callers build the name from the number: "SysData7"
        // would never equal "SysData07" in the text.
        if (i > first && text.at(first) != QLatin1Char('0') && n >= 1 && n <= max && i < text.size() &&
            text.at(i) == QLatin1Char('#') && !out.contains(int(n)))
            out.append(int(n));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

QString Substitute(const QString& text, const QList<TPlaceholderValue>& values, bool asStatement) {
    if (values.isEmpty() || !text.contains(QLatin1Char('#')))
        return text;
    QString out;
    out.reserve(text.size());
    QChar quote; // the open quote character of the statement text, or null
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('#')) {
            const qsizetype end = text.indexOf(QLatin1Char('#'), i + 1);
            if (end > i) {
                const QStringView name = QStringView(text).mid(i + 1, end - i - 1);
                const TPlaceholderValue* hit = nullptr;
                // Names are compared with exact case, and the first entry with the name wins.
                for (const TPlaceholderValue& v : values) {
                    if (name == v.Name) {
                        hit = &v;
                        break;
                    }
                }
                if (hit) {
                    // For the value 7a, a statement with '#X#' and one with a bare #X# both end up
                    // with '7a': in the first the quotes are the statement's own, in the second
                    // bareValue adds them.
                    if (!asStatement) {
                        out += hit->Value;
                    } else if (quote == QLatin1Char('\'')) {
                        out += StrToSQLString(hit->Value);
                    } else if (!quote.isNull()) {
                        QString v = hit->Value;
                        v.replace(quote, QString(2, quote));
                        out += v;
                    } else {
                        out += bareValue(*hit);
                    }
                    // Jumping behind the closing '#' keeps the value out of the quote tracking
                    // below, so the open quote depends on the definition's own text alone.
                    i = end + 1;
                    continue;
                }
            }
            // Just this '#' is copied when no name fits, because the next one may still open a
            // placeholder: in "# of #Mask#" the name " of " fails, then "Mask" is found.
            out += c;
            ++i;
            continue;
        }
        if (asStatement) {
            // Within an open quote the other quote characters are ordinary text, as the apostrophe
            // in "it's" between double quotes.
            if (quote.isNull()) {
                if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
                    quote = c;
            } else if (c == quote) {
                quote = QChar(); // a doubled quote closes and reopens: same state afterwards
            }
        }
        out += c;
        ++i;
    }
    return out;
}

bool IsStatementKey(const QString& key) {
    return key.compare(QLatin1String("SQLBefore"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("SQLAfter"), Qt::CaseInsensitive) == 0;
}

QString ApplyAppPlaceholders(const QString& text, const TAppPlaceholders& app) {
    if (!text.contains(QLatin1Char('#')))
        return text;
    using B = TBareValue;
    // The integers need no quotes, and SQLNow is an expression that would turn into mere text
    // inside them. Version, License and Os are free text and get quotes unless they are plain
    // numbers.
    const QList<TPlaceholderValue> values = {
        {QStringLiteral("Version"), app.Version, B::NumberOrLiteral},
        {QStringLiteral("License"), app.License, B::NumberOrLiteral},
        {QStringLiteral("Application"), QString::number(app.Application), B::Raw},
        {QStringLiteral("Mask"), QString::number(app.Mask), B::Raw},
        {QStringLiteral("MDevice"), QString::number(app.MDevice), B::Raw},
        {QStringLiteral("Employee"), QString::number(app.Employee), B::Raw},
        {QStringLiteral("MOrder"), QString::number(app.MOrder), B::Raw},
        {QStringLiteral("Offset1"), QString::number(app.Offset1), B::Raw},
        {QStringLiteral("Offset2"), QString::number(app.Offset2), B::Raw},
        {QStringLiteral("Language"), QString::number(app.Language), B::Raw},
        {QStringLiteral("SQLNow"), app.SQLNow, B::Raw},
        {QStringLiteral("Os"), app.Os, B::NumberOrLiteral},
    };
    // Line by line, keeping the original line ends.
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(start, end - start);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' keeps its placeholders, and so does the key part of the other lines.
        if (eq < 0 || !line.contains(QLatin1Char('#'))) {
            out += line;
        } else {
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1);
            const bool statement = IsStatementKey(key) || IsSqlValue(value);
            // One call per line starts the quote tracking afresh, so an apostrophe in one line
            // cannot affect how values are written in the next.
            out += line.left(eq + 1) + Substitute(value, values, statement);
        }
        if (end >= text.size())
            break;
        qsizetype next = end + 1;
        if (text.at(end) == QLatin1Char('\r') && next < text.size() && text.at(next) == QLatin1Char('\n'))
            ++next;
        out += text.mid(end, next - end);
        start = next;
    }
    return out;
}

QString ConvertLineBreaks(const QString& text) {
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString s = text;
    // Whole sequences are replaced; a backslash followed by n without the r part before it stays.
    s.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
    s.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return s;
}

TResolved Resolve(const QString& raw, const TParamLookup& lookup, const QStringList* cvalues, bool asStatement,
                  bool cvaluesQuoted) {
    TResolved r;
    // Done before the values go in, so backslashes inside a value are left alone.
    QString text = ConvertLineBreaks(raw);
    // Whether this is a statement is decided on the definition's own text.
    const TSqlValue sql = ParseSqlValue(text);
    const bool statement = asStatement || sql.IsSql;

    QList<TPlaceholderValue> values;
    if (text.contains(QLatin1String("#GlobalValue"))) {
        // The placeholder counts from 1 and the lookup from 0: #GlobalValue3# reads index 2.
        // SysData numbers below are passed on unchanged.
        for (int n : numberedPlaceholders(text, QLatin1String("GlobalValue"), lookup.GlobalValueCount()))
            values.append({QStringLiteral("GlobalValue%1").arg(n), lookup.GlobalValue(n - 1), TBareValue::NumberOrLiteral});
    }
    for (int n : numberedPlaceholders(text, QLatin1String("SysData"), 150))
        values.append({QStringLiteral("SysData%1").arg(n), lookup.SysValue(n), TBareValue::NumberOrLiteral});
    if (cvalues && text.contains(QLatin1String("#CValue"))) {
        // All five names are listed even when fewer values exist, so with two values #CValue3# is
        // replaced by an empty value instead of staying in the text. Without cvalues the
        // placeholders do stay.
        for (int n = 1; n <= 5; ++n) {
            const QString name = QStringLiteral("CValue%1").arg(n);
            values.append({name, n - 1 < cvalues->size() ? cvalues->at(n - 1) : QString(),
                           cvaluesQuoted ? TBareValue::QuotedOrNull : TBareValue::NumberOrLiteral});
        }
    }
    text = Substitute(text, values, statement);
    r.Text = text;
    // A text forced by asStatement alone leaves r.Sql empty; its statement is in r.Text. The
    // five-character prefix, such as "SQL1:", is never part of a replacement, so cutting at 5
    // still fits.
    if (sql.IsSql) {
        r.Sql = sql;
        r.Sql.Statement = text.mid(5).trimmed();
    }
    return r;
}

// Empty values in the middle are kept and one at the end is dropped: "a||b|" gives "a", "" and
// "b".
QStringList SplitPlainValues(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return SplitLines(t);
}

QStringList ValuesFromRows(const QList<QStringList>& rows) {
    QStringList out;
    for (const QStringList& row : rows) {
        if (row.isEmpty())
            continue;
        // Columns from the third on are ignored, and rows without columns give no line.
        if (row.size() > 1)
            out.append(row.at(0) + QLatin1Char('=') + row.at(1));
        else
            out.append(row.at(0));
    }
    if (out.size() == 1 && out.first().contains(QLatin1Char('|')))
        out = out.first().split(QLatin1Char('|'));
    return out;
}

QStringList MergeStoredValues(const QStringList& values, const QStringList& stored) {
    QStringList out = values;
    for (int i = 0; i < stored.size(); ++i) {
        // i can reach the size but not pass it, since each append lets the list grow along. Values
        // "a", "" with stored "x", "y", "z" give "a", "y", "z".
        if (i == out.size())
            out.append(stored[i]);
        else if (i < out.size() && TrimText(out[i]).isEmpty())
            out[i] = stored[i];
    }
    return out;
}

QStringList FiveValues(const QStringList& values) {
    QStringList out = values;
    while (out.size() > 5)
        out.removeLast();
    while (out.size() < 5)
        out.append(QString());
    return out;
}

} // namespace ParamLang
