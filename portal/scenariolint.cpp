/*
 * Turns a loaded scenario into a list of problem lines. LintScenario starts with the errors and
 * problems the scenario already carries, then appends what lintScreens and lintRecords find.
 * lintScreens goes through the rows of screens with a good header and hands them to lintRow, which
 * calls lintContrast for the colours. The small helpers at the top split "key=value" lines and
 * parse colours for these checks. The scenario is only read, and the output list is passed along
 * by reference, so messages stand in the order in which the checks ran.
 */
#include "portal/scenariolint.h"

#include "common/contrast.h"
#include "common/styleimagenames.h"
#include "portal/paramkeys.h"
#include "portal/scenario.h"

#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace {

QString at(const QString& file, int line) {
    return QStringLiteral("%1:%2: ").arg(file).arg(line);
}

// Placeholders the device itself fills in (application values, global slots,
// system values, collected values); they need no text of their own.
bool isBuiltinPlaceholder(const QString& name) {
    static const QSet<QString> fixed = {"version", "license", "application", "mask",     "mdevice", "employee",
                                        "morder",  "offset1", "offset2",     "language", "sqlnow",  "os"};
    // Lower-casing first lets one spelling serve both lookups; the set and the pattern below hold
    // lower case only, so a new entry must be lower case too.
    const QString n = name.toLower();
    if (fixed.contains(n))
        return true;
    static const QRegularExpression numbered(QStringLiteral("^(globalvalue|sysdata|cvalue)(\\d+)$"));
    const auto m = numbered.match(n);
    if (!m.hasMatch())
        return false;
    // A number too long for an int makes toInt return 0, which fails the lower bound of the ranges
    // below. The name then counts as an ordinary placeholder that needs a text, just as
    // globalvalue41 or cvalue6 does.
    const int k = m.captured(2).toInt();
    if (m.captured(1) == QLatin1String("globalvalue"))
        return k >= 1 && k <= 40;
    if (m.captured(1) == QLatin1String("sysdata"))
        return k >= 1 && k <= 150;
    return k >= 1 && k <= 5;
}

// Gives an empty key both for a line without "=" and for one that starts with it, so callers test
// only for empty. The key keeps its case; comparing without regard to case is left to the caller.
QString keyOf(const QString& line) {
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

// Splits at the first "=" only, so "Text=a=b" has the value "a=b". A line without "=" and one with
// nothing after it both give an empty value.
QString valueOf(const QString& line) {
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

// The value of a parameter of a row (the first line with that key, any case).
QString paramOf(const TScenarioRow& row, const QString& key) {
    for (const QString& line : row.Params)
        if (!line.startsWith(QLatin1Char('/')) && keyOf(line).compare(key, Qt::CaseInsensitive) == 0)
            return valueOf(line);
    return QString();
}

// A colour as the device reads it: "r,g,b[,a]" or one number with red in its
// low byte. Values from SQL or placeholders are known only on the device.
std::optional<quint32> colorOf(const QString& value) {
    static const QRegularExpression single(QStringLiteral("^\\d{1,10}$"));
    static const QRegularExpression list(
        QStringLiteral("^\\d{1,3}\\s*,\\s*\\d{1,3}\\s*,\\s*\\d{1,3}(\\s*,\\s*\\d{1,3})?$"));
    if (single.match(value).hasMatch()) {
        // Ten digits can exceed 32 bits, so the number is read as 64 bits and cut down to the low
        // 32.
        const quint32 v = static_cast<quint32>(value.toULongLong());
        // Swaps red and blue: 255 has its low byte set and becomes 0xFFFF0000 (red), while
        // 16711680 (0xFF0000) becomes 0xFF0000FF (blue).
        return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    if (!list.match(value).hasMatch())
        return std::nullopt;
    const QStringList p = value.split(QLatin1Char(','));
    // Three digits allow values up to 999; the mask keeps the low byte so that a part cannot spill
    // into its neighbour. "255,128,0" gives 0xFFFF8000, and a part of 300 counts as 44.
    return 0xFF000000u | ((p[0].trimmed().toUInt() & 0xFF) << 16) | ((p[1].trimmed().toUInt() & 0xFF) << 8) |
           (p[2].trimmed().toUInt() & 0xFF);
}

QString colorText(quint32 c) {
    return QStringLiteral("%1,%2,%3").arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF);
}

// Finds the first row with this CType, or null when the screen has none. The pointer leads into
// screen.Rows and holds only as long as that list is not changed.
const TScenarioRow* rowOf(const TScenarioScreen& screen, int cType) {
    for (const auto& r : screen.Rows)
        if (r.CType == cType)
            return &r;
    return nullptr;
}

// The backgrounds a row's text can stand on: its own colour; list items
// without one take their list's alternating item colours (white and light
// grey unless the list sets ItemColor1/ItemColor2), close, back and next click
// items their own; other elements the colour of their parent, else white.
QList<quint32> backgroundsOf(const TScenarioScreen& screen, const TScenarioRow& row) {
    if (const auto own = colorOf(paramOf(row, QStringLiteral("Color"))))
        return {*own};
    if (row.CType / 1000 == 3) {
        // CTypes 3100, 3101 and 3102 pick the three colours by their last two digits. A 3105 is in
        // the same hundred but has no colour here, so it goes on to the item colours of its list.
        if (row.CType / 100 == 31) {
            static const quint32 kClick[3] = {0xFFF4A460, 0xFFFA8072, 0xFF98FB98};
            if (row.CType % 100 <= 2)
                return {kClick[row.CType % 100]};
        }
        // The list may be missing from the screen; lintRow reports that separately, and here the
        // default item colours stand in.
        const TScenarioRow* list = rowOf(screen, row.Parent);
        const auto c1 = list ? colorOf(paramOf(*list, QStringLiteral("ItemColor1"))) : std::nullopt;
        const auto c2 = list ? colorOf(paramOf(*list, QStringLiteral("ItemColor2"))) : std::nullopt;
        return {c1.value_or(0xFFFFFFFF), c2.value_or(0xFFD3D3D3)};
    }
    if (const TScenarioRow* parent = rowOf(screen, row.Parent))
        if (const auto c = colorOf(paramOf(*parent, QStringLiteral("Color"))))
            return {*c};
    return {0xFFFFFFFF};
}

// Text colours of a row that are too faint on the backgrounds they stand on.
void lintContrast(const TScenarioScreen& screen, const TScenarioRow& row, QStringList& out) {
    const QString where = at(row.File, row.Line);
    const QList<quint32> rowBackgrounds = backgroundsOf(screen, row);
    // Reports at most one message per text colour: the first background that is too close ends the
    // check, so a list with two alternating item colours does not produce two lines for one key.
    auto check = [&](const QString& key, quint32 text, const QList<quint32>& backgrounds) {
        for (quint32 bg : backgrounds) {
            const double r = ContrastRatio(text, bg);
            if (r < kMinTextContrast) {
                out << where + QStringLiteral("CType %1: %2 %3 on %4 has a contrast of %5:1 (texts need %6:1)")
                                   .arg(row.CType)
                                   .arg(key, colorText(text), colorText(bg))
                                   .arg(QString::number(r, 'f', 1))
                                   .arg(kMinTextContrast);
                return;
            }
        }
    };
    bool ownFontColor = false;
    for (const QString& line : row.Params) {
        const QString key = keyOf(line);
        const bool font = key.endsWith(QLatin1String("FontColor"), Qt::CaseInsensitive);
        const bool group = key.compare(QLatin1String("GroupInfoColor"), Qt::CaseInsensitive) == 0;
        // The comment test comes before any value is parsed, so a colour that is commented out is
        // neither checked nor counted as the row's own font colour.
        if (line.startsWith(QLatin1Char('/')) || (!font && !group))
            continue;
        const auto text = colorOf(valueOf(line));
        if (!text)
            continue;
        if (group) {
            // Group headers are drawn on the list's items.
            const auto c1 = colorOf(paramOf(row, QStringLiteral("ItemColor1")));
            const auto c2 = colorOf(paramOf(row, QStringLiteral("ItemColor2")));
            check(key, *text, {c1.value_or(0xFFFFFFFF), c2.value_or(0xFFD3D3D3)});
            continue;
        }
        // "FontColor" has nine characters, so cutting nine off the end leaves what stands before
        // it: "DetailFontColor" gives "Detail" and plain "FontColor" gives an empty prefix. The
        // prefix decides which background the text is measured against.
        const QString prefix = key.left(key.size() - 9);
        if (prefix.isEmpty() || prefix.compare(QLatin1String("Detail"), Qt::CaseInsensitive) == 0 ||
            prefix.compare(QLatin1String("Label"), Qt::CaseInsensitive) == 0) {
            // Only the plain FontColor counts here. A row that sets just DetailFontColor still
            // writes its main text in black, which the check after the loop covers.
            ownFontColor = ownFontColor || prefix.isEmpty();
            check(key, *text, rowBackgrounds);
        } else if (prefix.compare(QLatin1String("SignumBox"), Qt::CaseInsensitive) == 0) {
            check(key, *text, {colorOf(paramOf(row, QStringLiteral("SignumBoxColor"))).value_or(0xFFFFFFFF)});
        } else {
            check(key, *text, {0xFFFFFFFF}); // edits, memos and drop-downs are white
        }
    }
    // Labels and list items without a colour of their own write black.
    const bool writes = row.CType / 1000 == 1 || row.CType / 1000 == 3;
    if (writes && !ownFontColor && !paramOf(row, QStringLiteral("Text")).isEmpty())
        check(QStringLiteral("FontColor (black)"), 0xFF000000, rowBackgrounds);
}

// Checks one row against its screen: CType, parameter lines, contrast, placeholders, then parent.
// The checks do not stop each other, so one row can yield several messages. The screen is needed
// to look up parents and lists.
void lintRow(const TScenarioScreen& screen, const TScenarioRow& row, QStringList& out) {
    const QString where = at(row.File, row.Line);
    if (ControlClassOfCType(row.CType).isEmpty())
        out << where + QStringLiteral("CType %1: its hundreds name no control class").arg(row.CType);

    int parentLines = 0;
    for (const QString& line : row.Params) {
        if (line.startsWith(QLatin1Char('/')))
            continue; // a comment line of the parameter language
        const QString key = keyOf(line);
        if (key.isEmpty()) {
            out << where + QStringLiteral("CType %1: line without a key is ignored: %2").arg(row.CType).arg(line);
            continue;
        }
        // Counted here because row.Parent holds a single number and cannot show that the line was
        // given twice.
        if (key.compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0)
            ++parentLines;
        if (!IsKnownParamKey(key))
            out << where + QStringLiteral("CType %1: unknown parameter key %2").arg(row.CType).arg(key);
        // Style images by name (a value from SQL or a placeholder is the device's to resolve).
        if (key.endsWith(QLatin1String("Image"), Qt::CaseInsensitive)) {
            const QString name = valueOf(line);
            if (!name.isEmpty() && !name.contains(QLatin1Char('#')) &&
                !name.startsWith(QLatin1String("SQL"), Qt::CaseInsensitive) && !IsStyleImageName(name))
                out << where + QStringLiteral("CType %1: %2=%3 names no style image").arg(row.CType).arg(key, name);
        }
    }
    lintContrast(screen, row, out);
    if (parentLines > 1)
        out << where + QStringLiteral("CType %1: Parent given more than once").arg(row.CType);

    // Placeholders that need a text: language 0 is the fallback of every language.
    static const QRegularExpression ph(QStringLiteral("#([A-Za-z][A-Za-z0-9_]*)#"));
    // Text names are gathered in lower case and looked up in lower case, so #Title# finds a text
    // named "title".
    QSet<QString> texts0;
    for (const QString& line : row.Texts.value(0))
        if (!keyOf(line).isEmpty())
            texts0.insert(keyOf(line).toLower());
    for (auto it = row.Texts.cbegin(); it != row.Texts.cend(); ++it)
        for (const QString& line : it.value())
            if (keyOf(line).isEmpty())
                out << where + QStringLiteral("CType %1: text line of language %2 without a name: %3")
                                   .arg(row.CType)
                                   .arg(it.key())
                                   .arg(line);
    // A placeholder used in several lines of the row is reported once, whatever its case.
    QSet<QString> reported;
    for (const QString& line : row.Params) {
        // Matches do not overlap: in "#a#b#" the first match uses up the second "#", so only "a"
        // is found and "b" is plain text.
        auto m = ph.globalMatch(line);
        while (m.hasNext()) {
            const QString name = m.next().captured(1);
            if (isBuiltinPlaceholder(name) || texts0.contains(name.toLower()) || reported.contains(name.toLower()))
                continue;
            reported.insert(name.toLower());
            out << where +
                       QStringLiteral("CType %1: placeholder #%2# has no text in language 0").arg(row.CType).arg(name);
        }
    }

    // Parent must be an element of this screen that is built before the child.
    if (row.Parent > 0) {
        const TScenarioRow* parent = nullptr;
        // Takes the first row with the parent's CType; a duplicate CType is reported by
        // lintScreens.
        for (const auto& r : screen.Rows)
            if (r.CType == row.Parent) {
                parent = &r;
                break;
            }
        // A row that names itself as parent finds itself, and its equal position lands in the
        // "defined before" branch.
        if (!parent)
            out << where + QStringLiteral("CType %1: parent %2 is not defined on this screen")
                               .arg(row.CType)
                               .arg(row.Parent);
        else if (parent->Position >= row.Position)
            out << where + QStringLiteral("CType %1: defined before its parent %2").arg(row.CType).arg(row.Parent);
        // Judged from the number alone, even when the parent was not found: Parent 2901 gives 29
        // and passes, 2801 gives 28 and is reported.
        if (row.CType / 1000 == 3 && row.Parent / 100 != 29)
            out << where + QStringLiteral("CType %1: a list item needs a list box (29xx) as parent").arg(row.CType);
    } else if (row.CType / 1000 == 3) {
        out << where + QStringLiteral("CType %1: a list item needs a Parent").arg(row.CType);
    }
}

void lintScreens(const TScenario& sc, QStringList& out) {
    QSet<QPair<int, int>> seen;
    for (const auto& screen : sc.Screens) {
        const QString where = at(screen.File, screen.Line);
        if (!screen.HeaderOk)
            continue; // its header is reported already; its numbers are not the screen's
        // A second screen with the same application and mask is reported, but its rows are still
        // checked like any others.
        if (seen.contains({screen.Application, screen.Mask}))
            out << where + QStringLiteral("screen %1/%2 is defined twice").arg(screen.Application).arg(screen.Mask);
        seen.insert({screen.Application, screen.Mask});
        // CType and position must be unique within one screen only, so both sets start empty for
        // each screen.
        QSet<int> ctypes, positions;
        for (const auto& row : screen.Rows) {
            if (ctypes.contains(row.CType))
                out << at(row.File, row.Line) + QStringLiteral("CType %1 appears twice on this screen").arg(row.CType);
            if (positions.contains(row.Position))
                out << at(row.File, row.Line) + QStringLiteral("position %1 is used twice").arg(row.Position);
            ctypes.insert(row.CType);
            positions.insert(row.Position);
            lintRow(screen, row, out);
        }
    }
    const TScenarioScreen* start = sc.FindScreen(0, 0);
    if (!start) {
        out << QStringLiteral("screens: the start screen (application 0, mask 0) is missing");
    } else {
        int items = 0;
        // Counts from 3100 upwards, so 3099 does not count and 3100 does.
        for (const auto& row : start->Rows)
            if (row.CType > 3099)
                ++items;
        if (items < 7)
            out << at(start->File, start->Line) +
                       QStringLiteral(
                           "the start screen has %1 list elements (CType above 3099); devices need at least 7")
                           .arg(items);
    }
}

// Runs over the records twice. The first pass checks the fields of every record and collects the
// MOrder ids; the second checks MData against the finished set, so an MData record may stand
// before the order it refers to.
void lintRecords(const TScenario& sc, QStringList& out) {
    QSet<int> orderIds;
    for (const auto& rec : sc.Records) {
        const QStringList columns = ScenarioTableColumns(rec.Table);
        // An Id field is accepted in addition to the listed columns, except for Street, where it
        // passes only if the column list itself names it.
        const bool hasId = rec.Table != QLatin1String("Street");
        for (const auto& [k, v] : rec.Fields) {
            if (const QString p = ScenarioValueProblem(v); !p.isEmpty())
                out << at(rec.File, rec.Line) + QStringLiteral("%1.%2: %3").arg(rec.Table, k, p);
            bool known = hasId && k.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0;
            for (const QString& c : columns)
                known = known || c.compare(k, Qt::CaseInsensitive) == 0;
            if (!known)
                out << at(rec.File, rec.Line) + QStringLiteral("%1: unknown column %2").arg(rec.Table, k);
        }
        if (rec.Table == QLatin1String("MOrder")) {
            bool ok = false;
            // A missing or non-numeric Id leaves ok false, so it gets the same message as zero or
            // a negative number.
            const int id = rec.Value(QStringLiteral("Id")).toInt(&ok);
            if (!ok || id <= 0)
                out << at(rec.File, rec.Line) + QStringLiteral("MOrder needs a positive Id");
            else if (orderIds.contains(id))
                out << at(rec.File, rec.Line) + QStringLiteral("MOrder Id %1 is used twice").arg(id);
            orderIds.insert(id);
            // Only ok is of interest; the number itself is not used. The call overwrites the ok of
            // the Id, which has been evaluated by then.
            rec.Value(QStringLiteral("Scenario")).toInt(&ok);
            if (!ok)
                out << at(rec.File, rec.Line) + QStringLiteral("MOrder %1 needs a numeric Scenario").arg(id);
        }
    }
    for (const auto& rec : sc.Records) {
        if (rec.Table != QLatin1String("MData"))
            continue;
        bool ok = false;
        const int order = rec.Value(QStringLiteral("MOrder")).toInt(&ok);
        if (!ok || !orderIds.contains(order))
            out << at(rec.File, rec.Line) + QStringLiteral("MData refers to unknown order %1").arg(rec.Value("MOrder"));
        rec.Value(QStringLiteral("DType")).toInt(&ok);
        if (!ok)
            out << at(rec.File, rec.Line) + QStringLiteral("MData needs a numeric DType");
    }
}

} // namespace

QStringList LintScenario(const TScenario& scenario) {
    QStringList out = scenario.Errors + scenario.Problems;
    lintScreens(scenario, out);
    lintRecords(scenario, out);
    return out;
}
