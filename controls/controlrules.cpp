/*
 * Turns the texts of control definitions into values that controls can use: colours, checked
 * input, button actions, alignments, font styles and popup placements. The functions keep no state
 * and read only their arguments and constant tables, so they can be called in any order. Unknown
 * text is not an error: colour parts become 0, actions take a default, and the word parsers return
 * nullopt so that the caller can tell "not given" from a real choice. In the word tables the
 * position of an entry is itself the result, so their order must stay as it is.
 */
#include "controls/controlrules.h"

#include "common/germanformat.h"

#include <QStringList>

namespace {

int intOr0(const QString& s, bool* ok = nullptr) {
    bool good = false;
    const int v = s.trimmed().toInt(&good);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

// C++ gives % the sign of the left operand, hence the added 256 and second %: -1 gives 255, 256
// gives 0 and 300 gives 44.
quint32 mod256(int v) {
    return static_cast<quint32>(((v % 256) + 256) % 256);
}

struct TActionRow {
    const char* Name;
    const char* Style;
};
// The row number is the index that ResolveAction derives from CType, so moving a row changes what
// existing numbers do. The size 16 is written out again in the functions below and has to change
// with the table.
const TActionRow kActions[16] = {
    {"FileExit", "stoptoolbutton"},
    {"PreviousForm", "arrowlefttoolbutton"},
    {"NextForm", "arrowrighttoolbutton"},
    {"Foto", "cameratoolbutton"},
    {"PhotoFromLibrary", "organizetoolbutton"},
    {"ShowShareSheet", "actiontoolbutton"},
    {"KeyF3", "stepperbuttonright"},
    {"KeyF4", "stepperbuttonleft"},
    {"Popup", "detailstoolbutton"},
    {"ChangeTab", "arrowrighttoolbutton"},
    {"CameraClick", "arrowrighttoolbutton"},
    {"CameraTorch", "arrowrighttoolbutton"},
    {"PhoneCall", "arrowrighttoolbutton"},
    {"ExecApp", "arrowrighttoolbutton"},
    {"FotoSave", "arrowrighttoolbutton"},
    {"FlipFoto", "arrowrighttoolbutton"},
};

const char* const kPlacements[] = {"bottom",    "top",        "left",        "right", "center",      "bottomcenter",
                                   "topcenter", "leftcenter", "rightcenter", "mouse", "mousecenter", "absolute"};

} // namespace

quint32 GetColor(const QString& colorList) {
    QStringList parts = colorList.split(QLatin1Char(','));
    if (parts.size() == 1) {
        bool ok = false;
        const qlonglong n = parts[0].trimmed().toLongLong(&ok);
        const quint32 v = ok ? static_cast<quint32>(n) : 0u;
        // The lowest byte is red, the reverse of the result: 255 gives 0xFFFF0000, and 32768
        // (0x8000) gives 0xFF008000. Bits above the third byte are dropped.
        const quint32 r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    const quint32 r = mod256(intOr0(parts[0]));
    const quint32 g = mod256(intOr0(parts[1]));
    // At least two parts exist here, so only blue and alpha need a size check: "10,20" gives blue
    // 0 and alpha 255.
    const quint32 b = parts.size() > 2 ? mod256(intOr0(parts[2])) : 0u;
    quint32 a = 255;
    if (parts.size() > 3) {
        bool ok = false;
        // The flag separates an unreadable alpha, which keeps 255, from a written 0, which makes
        // the colour fully transparent.
        const int av = intOr0(parts[3], &ok);
        if (ok)
            a = mod256(av);
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

TValidation ValidateValue(const QString& rule, const QString& value) {
    TValidation v;
    v.Value = value;
    const qsizetype k = rule.indexOf(QLatin1Char(':'));
    const QString head = k > 0 ? rule.left(k).toLower() : QString();
    if (k > 0 && head == QLatin1String("typ")) {
        const QString spec = rule.mid(k + 1);
        if (value.isEmpty()) {
            // An empty value passes only when the character after the kind letter is 0: "typ:n0"
            // accepts it, "typ:n1" and "typ:n" do not.
            v.Valid = spec.size() > 1 && spec.at(1) == QLatin1Char('0');
            return v;
        }
        const QChar kind = spec.isEmpty() ? QChar() : spec.at(0).toLower();
        if (kind == QLatin1Char('i')) {
            bool ok = false;
            value.toInt(&ok);
            v.Valid = ok;
        } else if (kind == QLatin1Char('n')) {
            QString comma = value;
            // Point and comma both count as the decimal mark. The result carries a point, so "2,5"
            // becomes "2.5" with Changed set, while "2.5" stays unchanged.
            comma.replace(QLatin1Char('.'), QLatin1Char(','));
            double d = 0;
            v.Valid = TryStrToFloatGerman(comma, d);
            if (v.Valid) {
                QString dot = comma;
                dot.replace(QLatin1Char(','), QLatin1Char('.'));
                v.Changed = dot != value;
                v.Value = dot;
            }
        } else if (kind == QLatin1Char('u')) {
            QString u = value;
            u.remove(QLatin1Char(' '));
            u = u.toUpper();
            v.Changed = u != value;
            v.Value = u;
        }
        return v;
    }
    if (k > 0 && head == QLatin1String("mask"))
        return v;
    v.Valid = rule != QLatin1String("0");
    return v;
}

QString ActionNameAt(int index) {
    if (index >= 0 && index < 16)
        return QString::fromLatin1(kActions[index].Name);
    return QString();
}

QString ActionStyleLookupAt(int index) {
    if (index >= 0 && index < 16)
        return QString::fromLatin1(kActions[index].Style);
    if (index == 99)
        return QStringLiteral("arrowuptoolbutton");
    return QStringLiteral("arrowrighttoolbutton");
}

TActionChoice ResolveAction(const QString& actionName, int cType) {
    TActionChoice c;
    c.Index = -1;
    for (int i = 0; i < 16; ++i) {
        if (actionName.compare(QLatin1String(kActions[i].Name), Qt::CaseInsensitive) == 0) {
            c.Index = i;
            c.ActionName = actionName;
            break;
        }
    }
    if (c.Index < 0) {
        // The added 100 keeps negative types in 0..99: 3903 gives 3 ("Foto"), and -1 gives 99,
        // which runs "NextForm" with the up arrow.
        c.Index = ((cType % 100) + 100) % 100;
        c.ActionName = c.Index < 16 ? ActionNameAt(c.Index) : QStringLiteral("NextForm");
    }
    c.StyleLookup = ActionStyleLookupAt(c.Index);
    return c;
}

std::optional<TAlignKind> ParseAlign(const QString& text) {
    static const char* const words[] = {"none",       "top",        "left",       "right",     "bottom",
                                        "mosttop",    "mostbottom", "mostleft",   "mostright", "client",
                                        "horzcenter", "vertcenter", "horizontal", "vertical"};
    const QString t = text.trimmed().toLower();
    for (int i = 0; i < 14; ++i) {
        // The cast needs the words in the same order as TAlignKind; a new word belongs at the same
        // place in both, with the loop bound raised.
        if (t == QLatin1String(words[i]))
            return static_cast<TAlignKind>(i);
    }
    return std::nullopt;
}

std::optional<TFontStyleKind> ParseFontStyle(const QString& text) {
    const QString t = text.toLower();
    if (t.contains(QLatin1String("bold")))
        return TFontStyleKind::Bold;
    if (t.contains(QLatin1String("italic")))
        return TFontStyleKind::Italic;
    if (t.contains(QLatin1String("underline")))
        return TFontStyleKind::Underline;
    if (t.contains(QLatin1String("strikeout")))
        return TFontStyleKind::StrikeOut;
    return std::nullopt;
}

std::optional<TTextAlignKind> ParseTextAlign(const QString& text, bool vertical) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("center"))
        return TTextAlignKind::Center;
    // Words of the other direction are refused: "left" with vertical set gives nullopt.
    if (t == QLatin1String(vertical ? "top" : "left"))
        return TTextAlignKind::Leading;
    if (t == QLatin1String(vertical ? "bottom" : "right"))
        return TTextAlignKind::Trailing;
    return std::nullopt;
}

std::optional<int> ParsePlacement(const QString& text) {
    for (int i = 0; i < int(std::size(kPlacements)); ++i) {
        // The text is compared as it stands, without trimming or lower-casing, so "Top" and " top"
        // are not found. PlacementWord is the way back: "mouse" gives 9, and 9 gives "mouse".
        if (text == QLatin1String(kPlacements[i]))
            return i;
    }
    return std::nullopt;
}

QString PlacementWord(int index) {
    if (index >= 0 && index < int(std::size(kPlacements)))
        return QString::fromLatin1(kPlacements[index]);
    return QString();
}
