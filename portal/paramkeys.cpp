/*
 * Answers two questions about screen definitions: whether a parameter key is known, and which
 * control class a numeric control type belongs to. Keys are compared in lower case against fixed
 * sets, then against numbered families with a range each, and last as an inner-widget prefix
 * followed by a widget property. The sets are built on first use and shared by later calls. The
 * class lookup is independent of the keys and works on the number's hundreds.
 */
#include "portal/paramkeys.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Lowercasing here lets the lists keep their readable spelling while lookups use lowercased keys;
// a lookup with capitals would never match.
QSet<QString> lowerSet(const QStringList& list) {
    QSet<QString> s;
    for (const auto& k : list)
        s.insert(k.toLower());
    return s;
}

// Keys of the widget properties that take an inner-widget prefix.
const QSet<QString>& prefixableKeys() {
    // These keys are valid alone and after a prefix, so adding one here also admits it for every
    // prefix: "Width" brings "LabelWidth", "EditWidth" and the rest.
    static const QSet<QString> keys =
        lowerSet({"Left",      "Top",           "Width", "Height",    "MarginLeft",  "MarginRight",
                  "MarginTop", "MarginBottom",  "Align", "StyleName", "StyleLookup", "Enabled",
                  "Visible",   "Text",          "Font",  "FontStyle", "FontSize",    "FontColor",
                  "TextAlign", "VertTextAlign", "Color", "Image"});
    return keys;
}

// Keys valid only as they stand: "MaxLength" is known, "EditMaxLength" is not.
const QSet<QString>& plainKeys() {
    static const QSet<QString> keys =
        lowerSet({// every object
                  "NoHide", "LastMask", "GPS", "Values", "SQLBefore", "Offset1", "Offset2", "Validation", "InvalidMsg",
                  "SQLAfter", "Next", "ShowWaitMsg", "DataTransfer", "Action",
                  // containers and simple controls
                  "PlacementTarget", "Placement", "ImageFile", "URL",
                  // list box
                  "NoClearItems", "ShowDetails", "ItemType", "ItemHeight", "SelectedItemColor", "ItemColor1",
                  "ItemColor2", "GroupInfoColor", "SearchBox", "ProgressProc", "Selectable", "SelectedIndex",
                  // list items
                  "Index", "AutoHeight", "SpeechMode", "KeyboardType", "MaxLength", "FilterChar", "EditPrompt",
                  "Barcode", "Focus", "UnitLabel", "CheckedValue", "CheckedValueDescription", "UncheckedValue",
                  "UncheckedValueDescription", "RefControl", "SignumBoxColor", "SignumBoxFontSize",
                  "SignumBoxFontColor", "SignumBoxPenColor", "ImageColor", "ImageLabel",
                  // screen engine and form actions
                  "Parent", "Orientation", "Popup", "NextTab", "EMsg", "Package", "All", "F", "F0", "F1"});
    return keys;
}

const QStringList& prefixes() {
    // "Left" and "Top" are prefixes as well as properties, so "LeftWidth" is known too. The order
    // does not affect the result, because a prefix whose remainder fails simply passes on to the
    // next.
    static const QStringList p = {"ProgressBar", "DateTimeEdit", "SignumBox", "ComboBox", "Calendar",
                                  "Detail",      "Bottom",       "Client",    "Label",    "Right",
                                  "Memo",        "Edit",         "Left",      "Top"};
    return p;
}

} // namespace

// Ignores case and surrounding spaces; a blank key is unknown.
bool IsKnownParamKey(const QString& key) {
    const QString k = key.trimmed().toLower();
    if (k.isEmpty())
        return false;
    if (plainKeys().contains(k) || prefixableKeys().contains(k))
        return true;
    static const QRegularExpression numbered(QStringLiteral("^(globalvalue|signumtext|q)(\\d+)$"));
    const auto m = numbered.match(k);
    if (m.hasMatch()) {
        // A number too large for int converts to 0 and so fails the lower bound. Leading zeros are
        // accepted: "Q04" counts as 4.
        const int n = m.captured(2).toInt();
        const QString base = m.captured(1);
        // Once the numbered pattern fits, the range alone decides: "GlobalValue30" is known,
        // "GlobalValue31" is not, and no prefix is tried afterwards.
        if (base == QLatin1String("globalvalue"))
            return n >= 1 && n <= 30;
        if (base == QLatin1String("signumtext"))
            return n >= 1 && n <= 10;
        return n >= 1 && n <= 4;
    }
    for (const QString& p : prefixes()) {
        const QString lp = p.toLower();
        // Exactly one prefix is removed and the remainder must be a complete property.
        // "LabelFontColor" leaves "fontcolor" and passes; "Label" alone leaves nothing and fails,
        // as does "LabelEditWidth".
        if (k.startsWith(lp) && prefixableKeys().contains(k.mid(lp.size())))
            return true;
    }
    return false;
}

QString ControlClassOfCType(int ctype) {
    // Integer division rounds towards zero, so without this check -50 would land in group 0 and be
    // reported as TControlObject.
    if (ctype < 0)
        return {};
    // The last two digits do not matter for most groups: 2900 and 2950 both give group 29, the
    // list box.
    switch (ctype / 100) {
    case 0:
        return QStringLiteral("TControlObject");
    case 1:
        return QStringLiteral("TTabControlObject");
    case 2:
        return QStringLiteral("TTabItemObject");
    case 3:
        return QStringLiteral("TPanelObject");
    case 5:
        return QStringLiteral("TPopupObject");
    case 9:
        return QStringLiteral("TImageControlObject");
    case 10:
        return QStringLiteral("TLabelObject");
    case 19:
        return QStringLiteral("TWebBrowserObject");
    case 20:
        return QStringLiteral("TButtonObject");
    case 21:
        return QStringLiteral("TSpeedButtonObject");
    case 22:
        return QStringLiteral("TCornerButtonObject");
    case 23:
        return QStringLiteral("TProgressBarObject");
    case 29:
        return QStringLiteral("TListBoxObject");
    case 30:
        return QStringLiteral("TTextListBoxItemObject");
    case 31:
        return QStringLiteral("TClickListBoxItemObject");
    case 32:
        return QStringLiteral("TEditListBoxItemObject");
    case 33:
        return QStringLiteral("TMemoListBoxItemObject");
    case 34:
        return QStringLiteral("TComboBoxListBoxItemObject");
    case 35:
        return QStringLiteral("TRadioListBoxItemObject");
    case 36:
        return QStringLiteral("TCheckListBoxItemObject");
    case 37:
        return QStringLiteral("TDateTimeEditListBoxItemObject");
    case 38:
        return QStringLiteral("TCalendarListBoxItemObject");
    case 39:
        // This group is divided further by tens: 3900 to 3909 is the signature item, 3910 to 3919
        // the image item, and 3920 to 3999 has no class.
        if (ctype / 10 == 390)
            return QStringLiteral("TSignumBoxListBoxItemObject");
        if (ctype / 10 == 391)
            return QStringLiteral("TImageListBoxItemObject");
        return {};
    default:
        // An empty string tells the caller that the number has no class, as for 450, whose group 4
        // is not listed.
        return {};
    }
}
