#pragma once
// Pure rules of the control objects: colour texts, validation rules, the action
// table of buttons, and the word tables of alignments and font styles.
#include <QString>
#include <QtGlobal>
#include <optional>

// A colour text as a 32-bit ARGB value: "r,g,b[,a]" decimal parts (each modulo
// 256, non-numeric parts 0, alpha 255 unless a fourth integer part), or one
// decimal number in blue-green-red order ("32768" is green).
quint32 GetColor(const QString& colorList);

// The outcome of a "Validation" rule on a collected value.
struct TValidation {
    bool Valid = true;
    bool Changed = false; // Value differs from the input and is stored instead
    QString Value;
};
// rule: the resolved rule text ("typ:n1", "mask:...", "0", a resolved CValue, or empty).
TValidation ValidateValue(const QString& rule, const QString& value);

// The action table of buttons and click items.
struct TActionChoice {
    int Index = 2;
    QString ActionName;  // "NextForm", "FileExit", ...
    QString StyleLookup; // the look given to the button
};
// The action name at an index of the table (0..15), or empty.
QString ActionNameAt(int index);
// The style lookup of an index (99 "arrowuptoolbutton"; indexes without a row "arrowrighttoolbutton").
QString ActionStyleLookupAt(int index);
// The action of a button: by its name (case-insensitive) when the table has it,
// otherwise by CType mod 100 (an index without a row runs "NextForm").
TActionChoice ResolveAction(const QString& actionName, int cType);

// Alignment words of the "Align" key (case-insensitive), as an index into
// AlignWords(); nullopt for words outside the list.
enum class TAlignKind {
    None,
    Top,
    Left,
    Right,
    Bottom,
    MostTop,
    MostBottom,
    MostLeft,
    MostRight,
    Client,
    HorzCenter,
    VertCenter,
    Horizontal,
    Vertical
};
std::optional<TAlignKind> ParseAlign(const QString& text);

// "FontStyle": the first of bold, italic, underline, strikeout that the
// lower-cased value contains (one style only); nullopt when none.
enum class TFontStyleKind { Bold, Italic, Underline, StrikeOut };
std::optional<TFontStyleKind> ParseFontStyle(const QString& text);

// Text alignment words: "center", "left"/"top" (leading), "right"/"bottom" (trailing).
enum class TTextAlignKind { Center, Leading, Trailing };
std::optional<TTextAlignKind> ParseTextAlign(const QString& text, bool vertical);

// Popup placement words (exact, lower case).
std::optional<int> ParsePlacement(const QString& text); // index into the word list below
QString PlacementWord(int index);
