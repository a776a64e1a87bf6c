#include "controls/inputitemobjects.h"

#include "controls/listboxobject.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "core/speechobject.h"
#include "data/mobiledb.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/simplewidgets.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QDateTime>
#include <QEvent>

namespace {

// The microphone button of an edit or memo item: a tap starts speech input into
// the item's field (the button tells the application object which field).
TDefaultSpeedButton* NewSpeechButton(QWidget* parent, QObject* owner, TMAppObject* app) {
    auto* button = new TDefaultSpeedButton(parent);
    button->SetText(QString());
    button->SetImage(QStringLiteral("microphone"));
    SetWidgetTagObject(button, owner);
    QPointer<TDefaultSpeedButton> guard = button;
    // Using owner as the context ends the connection when either the button or the owner goes. The
    // application object is captured as a bare pointer, so it must outlive both and must not be
    // null; the callers test it first.
    QObject::connect(button, &QAbstractButton::clicked, owner, [app, guard] {
        if (guard)
            app->SpeechListen(guard);
    });
    return button;
}

// Sets line `index` of `values`, appending empty lines as needed.
void SetLine(QStringList& values, int index, const QString& text) {
    // Existing lines after the index stay as they are; index 1 on an empty list first adds two
    // empty lines, then fills the second.
    while (values.size() <= index)
        values.append(QString());
    values[index] = text;
}

// A scratch label that takes the text keys of `prefix` of `obj` (with the small
// font of untagged widgets), starting from `font`.
struct TScratchText {
    QString Text;
    QFont Font;
    QColor Color;
    Qt::Alignment Alignment;
};
TScratchText ScratchText(TControlObject* obj, const QString& prefix, const QFont& font) {
    TDefaultLabel label;
    label.setFont(font);
    obj->SetTextProperties(&label, prefix, false);
    // Everything is copied out before the label, which lives only for this call, is destroyed.
    return {label.Text(), label.font(), FontColor(&label), label.alignment()};
}

// The name part of an option line, empty when it has none; `rest` gets the text after "=".
QString OptionName(const QString& line, QString* rest) {
    const int eq = line.indexOf(QLatin1Char('='));
    // A leading "=" does not make a name: "=Red" stays whole as the text, while "1=Red" gives "1"
    // and "Red". Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
    if (eq <= 0) {
        *rest = line;
        return QString();
    }
    *rest = line.mid(eq + 1);
    return line.left(eq);
}

} // namespace

QDateTime ParseStoredDateTime(const QString& text, int language) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime();
    // The language's own format comes first, so a text that fits several formats, such as one with
    // day and month in doubt, is read the way the user's language writes it.
    const QString own = DateFormatForLanguage(language);
    const QStringList dates{own, QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd"),
                            DateFormatForLanguage(1)};
    // Each date format is tried with each of these endings, and the first valid result wins. The
    // empty ending accepts a date alone: "2024-03-05" gives midnight of that day.
    const QStringList times{QStringLiteral(" HH:mm"), QStringLiteral(" H:mm"), QStringLiteral(" HH:mm:ss"),
                            QStringLiteral("THH:mm:ss"), QString()};
    for (const QString& d : dates) {
        for (const QString& tm : times) {
            const QDateTime dt = QDateTime::fromString(t, d + tm);
            if (dt.isValid())
                return dt;
        }
    }
    return QDateTime();
}

// ---------------------------------------------------------------- edit item

TEditListBoxItemObject::TEditListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    EditListBoxItem = new TEditListBoxItem;
    SetControl(EditListBoxItem);
    TDefaultEdit* edit = EditListBoxItem->Edit;
    edit->resize(300, 30);
    // The filter lets this object see the edit receive the focus, which sets EditEntered.
    edit->installEventFilter(this);
    CanExecute = true;
}

// Clears the scan target only if it is still this item's edit, so a target set by another item
// survives.
TEditListBoxItemObject::~TEditListBoxItemObject() {
    // The scan result must never go into an edit that is gone.
    if (MAppObject && EditListBoxItem && MAppObject->ScanDestination == EditListBoxItem->Edit)
        MAppObject->ScanDestination = nullptr;
}

bool TEditListBoxItemObject::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && EditListBoxItem && watched == EditListBoxItem->Edit)
        EditEntered = true;
    // Keeps the space to the right of the edit constant when the client area changes. With a gap
    // of 40, a client width of 400 makes the edit 360 wide. A gap of -1 marks an edit with a width
    // of its own, which is left alone.
    if (event->type() == QEvent::Resize && EditListBoxItem && watched == EditListBoxItem->ClientArea && editGap_ >= 0) {
        TDefaultEdit* edit = EditListBoxItem->Edit;
        const int w = qMax(0, EditListBoxItem->ClientArea->width() - editGap_);
        if (w != edit->width()) {
            edit->resize(w, edit->height());
            PlaceUnitLabel();
        }
    }
    // Both cases above only observe; the event still goes on to the base class.
    return TListBoxItemObject::eventFilter(watched, event);
}

void TEditListBoxItemObject::PlaceUnitLabel() {
    if (!UnitLabel || !EditListBoxItem)
        return;
    const TEditListBoxItem* item = EditListBoxItem;
    const TDefaultEdit* edit = item->Edit;
    // The label starts 5 pixels after the edit and takes what is left: a client width of 300 and
    // an edit of 220 give it 70. It depends on the edit's width, so this must run after each
    // change of that width.
    UnitLabel->setGeometry(edit->x() + edit->width() + 5, edit->y() + 2,
                           qMax(0, item->ClientArea->width() - edit->width() - 10), item->TopLabel->height());
}

void TEditListBoxItemObject::CollectValues() {
    // The text has to be in Values before the base class runs, since that call continues with the
    // collected lines.
    if (EditListBoxItem)
        SetLine(Values, 0, EditListBoxItem->Edit->text());
    TListBoxItemObject::CollectValues();
}

void TEditListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    Q_UNUSED(aControl);
    Q_UNUSED(paramPraefix);
    // The arguments are dropped and the whole item is set up on each call, unlike the other items
    // here, which stop after the base call when a control or prefix is given.
    TListBoxItemObject::SetControlProperties(nullptr, QString());
    if (!EditListBoxItem)
        return;
    TEditListBoxItem* item = EditListBoxItem;
    TDefaultEdit* edit = item->Edit;
    const int clientWidth = item->ClientArea->width();
    // An edit narrower than the client area is widened to 5 pixels less than it: 300 in an area of
    // 400 becomes 395.
    if (edit->width() < clientWidth)
        edit->resize(clientWidth - 5, edit->height());
    // The class name in front is essential. A plain call would be virtual and come back to this
    // method, which ignores its arguments, and so would never end.
    TControlObject::SetControlProperties(edit, sEdit);
    SetTextProperties(item->TopLabel, sLabel, false);
    QString keyboard = GetParam(QStringLiteral("KeyboardType")).toUpper();
    // Keyboard "N" is kept only if system value 119 is switched on; without that, or without an
    // application object, it becomes "I".
    if (keyboard == QLatin1String("N") && (!MAppObject || MAppObject->GetSysValue(119) != TrueFlag))
        keyboard = QStringLiteral("I");
    edit->SetKeyboard(keyboard);
    SetEditProperties(edit);
    edit->SetMaxLength(ParamInt(QStringLiteral("MaxLength"), 0));
    edit->SetFilterChar(GetParam(QStringLiteral("FilterChar")));
    edit->SetPrompt(GetParam(QStringLiteral("EditPrompt")));
    SetStyleImage(item->LeftImage, QString(), false);

    // Only ever shrinks the edit, so the limits for the barcode button, speech button and unit
    // label can be applied one after another and the smallest wins.
    auto narrowTo = [edit](int width) {
        if (edit->width() > width)
            edit->resize(qMax(0, width), edit->height());
    };
    if (GetParam(QStringLiteral("Barcode")) == TrueFlag && MAppObject) {
        // In scan mode 0 the edit just takes the focus and gets no button. Other modes show the
        // button, and mode 1 also makes this edit the scan target, replacing one set by an earlier
        // item.
        if (MAppObject->ScanMode == 0) {
            edit->setFocus();
        } else {
            if (MAppObject->ScanMode == 1)
                MAppObject->ScanDestination = edit;
            // This method can run again for the same item, so the button is created once and then
            // kept.
            if (!BarcodeBtn) {
                item->SetRightWidth(36);
                SetOuterMargins(item->RightArea, QMargins(0, 0, 4, 0));
                BarcodeBtn = new TDefaultSpeedButton(item->RightArea);
                BarcodeBtn->resize(36, 32);
                SetOuterMargins(BarcodeBtn, QMargins(0, 0, 0, 12));
                SetAlign(BarcodeBtn, TAlign::Bottom);
                BarcodeBtn->SetText(QString());
                BarcodeBtn->SetImage(QStringLiteral("scan"));
                // The button carries the edit itself as its tag object, whereas the speech button
                // carries the item object.
                SetWidgetTagObject(BarcodeBtn, edit);
                LinkButtonAction(BarcodeBtn, FindAction(QStringLiteral("scan")));
                BarcodeBtn->show();
            }
            narrowTo(item->ClientArea->width() - 10);
        }
    }
    // The Focus key counts only while the edit is empty; a stored value keeps the focus from
    // moving here.
    if (edit->text().isEmpty() && !GetParam(QStringLiteral("Focus")).isEmpty())
        edit->setFocus();
    if (MAppObject && MAppObject->SpeechObject && !GetParam(QStringLiteral("SpeechMode")).isEmpty()) {
        if (MAppObject->SpeechObject->SpeechMode > 1) {
            SetSpeechMode(); // dictation starts at once
        } else if (!SpeechBtn) {
            narrowTo(item->ClientArea->width() - 40);
            SpeechBtn = NewSpeechButton(item->ClientArea, this, MAppObject);
            SpeechBtn->setGeometry(edit->width() + 5, -5, 16, 16);
            SpeechBtn->show();
        }
    }
    const QString unit = GetParam(QStringLiteral("UnitLabel"));
    if (!unit.isEmpty()) {
        if (!UnitLabel)
            UnitLabel = new TDefaultLabel(item->ClientArea);
        // The font size must be set before the text is measured below, or the reserved width would
        // belong to another font.
        SetFontSize(UnitLabel, FontSize(item->TopLabel));
        UnitLabel->SetText(unit);
        // Room for the unit's text: an edit across the whole width would leave it none.
        const int unitWidth = UnitLabel->fontMetrics().horizontalAdvance(unit) + 10;
        // With a client width of 320 and a unit text 30 pixels wide, unitWidth is 40 and the edit
        // gets at most 270.
        narrowTo(item->ClientArea->width() - 10 - unitWidth);
        PlaceUnitLabel();
        UnitLabel->show();
    }
    // Taken after all narrowing, so that eventFilter keeps the room for buttons and unit. An
    // explicit width parameter for the edit gives -1 and turns this following off.
    editGap_ = GetParam(sEdit + QStringLiteral("Width")).isEmpty() ? item->ClientArea->width() - edit->width() : -1;
    // Qt does not register the same filter twice, so repeating this call on a later setup does no
    // harm.
    item->ClientArea->installEventFilter(this);
    item->Realign();
}

void TEditListBoxItemObject::SetSpeechMode() {
    TListBoxItemObject::SetSpeechMode();
    // Makes this edit the field that receives dictated text. SetControlProperties calls this
    // directly when dictation starts without a button.
    if (MAppObject && MAppObject->SpeechObject && EditListBoxItem)
        MAppObject->SpeechObject->AEdit = EditListBoxItem->Edit;
}

// ---------------------------------------------------------------- memo item

TMemoListBoxItemObject::TMemoListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    MemoListBoxItem = new TMemoListBoxItem;
    SetControl(MemoListBoxItem);
    CanExecute = true;
    // Return does not submit a screen with a memo unless an edit takes the focus later.
    EditEntered = false;
}

void TMemoListBoxItemObject::CollectValues() {
    if (MemoListBoxItem)
        SetLine(Values, 0, MemoListBoxItem->Memo->Text());
    TListBoxItemObject::CollectValues();
}

void TMemoListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    // The rest concerns the whole item, so a call for a single control or prefix ends with the
    // base class's work.
    if (aControl || !paramPraefix.isEmpty() || !MemoListBoxItem)
        return;
    TMemoListBoxItem* item = MemoListBoxItem;
    TDefaultMemo* memo = item->Memo;
    TControlObject::SetControlProperties(memo, QStringLiteral("Memo"));
    SetTextProperties(item->TopLabel, sLabel, false);
    // The text keys are read through a scratch label, so that the definition's text can be held
    // back and used only when nothing is stored.
    const TScratchText s = ScratchText(this, QStringLiteral("Memo"), memo->font());
    if (!Values.isEmpty())
        memo->SetText(Values.first());
    // A stored value wins over the definition's text, which only fills a memo that is still empty.
    if (memo->Text().isEmpty())
        memo->SetText(s.Text);
    memo->setFont(s.Font);
    SetFontColor(memo, s.Color);
    if (MAppObject && MAppObject->SpeechObject && !GetParam(QStringLiteral("SpeechMode")).isEmpty()) {
        // Any mode except 0 starts dictation here, while an edit item still shows its button in
        // mode 1.
        if (MAppObject->SpeechObject->SpeechMode != 0) {
            SetSpeechMode(); // dictation starts at once
        } else if (!SpeechBtn) {
            // The right area gets its width first, as the button is placed inside it.
            item->SetRightWidth(20);
            SetOuterMargins(item->RightArea, QMargins(0, 0, 4, 0));
            SpeechBtn = NewSpeechButton(item->RightArea, this, MAppObject);
            SpeechBtn->resize(20, 16);
            SetAlign(SpeechBtn, TAlign::Top);
            SpeechBtn->show();
        }
    }
    item->Realign();
}

void TMemoListBoxItemObject::SetSpeechMode() {
    TListBoxItemObject::SetSpeechMode();
    // The memo counterpart of the edit's version: it sets AMemo and leaves AEdit untouched.
    if (MAppObject && MAppObject->SpeechObject && MemoListBoxItem)
        MAppObject->SpeechObject->AMemo = MemoListBoxItem->Memo;
}

// ---------------------------------------------------------------- combo box item

TComboBoxListBoxItemObject::TComboBoxListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    ComboBoxListBoxItem = new TComboBoxListBoxItem;
    ComboBoxListBoxItem->ComboBox->resize(300, 30);
    SetControl(ComboBoxListBoxItem);
    CanExecute = true;
}

void TComboBoxListBoxItemObject::SetValue(int dataType) {
    // As the base, but the definition's lines are kept as the options before the
    // stored value is merged into Values: stored lines never become options.
    DType = dataType;
    LoadValues(QStringLiteral("Values"));
    // This copy must be taken before the merge below. SetControlProperties fills the box from
    // Options, and CollectValues uses the chosen row as an index into it.
    Options = Values;
    if (DType > 0 && MAppObject) {
        const QString before = GetParam(QStringLiteral("SQLBefore"));
        // The preparing statement runs before the stored value is read, so that value can depend
        // on its effect.
        if (!before.isEmpty() && MAppObject->DB0)
            MAppObject->DB0->ExecSQLStatement(before);
        SetOffsets();
    }
    // Negative types also read a stored value, but skip the statement and the offsets, which need
    // a type above 0.
    if (DType != 0) {
        const QString stored = GetStoredValue(DType);
        // With nothing stored, Values keeps the lines of the definition.
        if (!stored.isEmpty())
            Values = ParamLang::MergeStoredValues(Values, ParamLang::SplitLines(stored));
    }
}

void TComboBoxListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !ComboBoxListBoxItem)
        return;
    TComboBoxListBoxItem* item = ComboBoxListBoxItem;
    TDefaultComboBox* combo = item->ComboBox;
    TControlObject::SetControlProperties(combo, QStringLiteral("ComboBox"));
    SetTextProperties(item->TopLabel, sLabel, false);
    const QStringList stored = StoredLines();
    // Without options the box keeps the rows it already has.
    if (!Options.isEmpty()) {
        combo->clear();
        int chosen = -1;
        for (int i = 0; i < Options.size(); ++i) {
            QString text;
            const QString name = OptionName(Options.at(i), &text);
            combo->addItem(ShownText(text));
            if (!name.isEmpty()) {
                // A named option is found by its name in either of the first two stored lines: for
                // "1=Red" and "2=Blue", a stored "2" selects row 1. The loop runs on after a
                // match, so with duplicates the last one is chosen.
                if (stored.value(0) == name || stored.value(1) == name)
                    chosen = i;
            } else if (!stored.isEmpty() && stored.value(0) == Options.at(i)) {
                chosen = i;
            }
        }
        // Set even when it is -1, so that a value matching no option leaves no row chosen.
        combo->setCurrentIndex(chosen);
    }
    item->Realign();
}

void TComboBoxListBoxItemObject::CollectValues() {
    const int i = ComboBoxListBoxItem ? ComboBoxListBoxItem->ComboBox->currentIndex() : -1;
    if (i < 0 || i >= Options.size()) {
        // Without a choice the old lines must go, or an earlier value would be collected again.
        Values.clear();
    } else {
        QString rest;
        const QString name = OptionName(Options.at(i), &rest);
        Values = rest.split(QLatin1Char('|'));
        if (!name.isEmpty())
            Values.prepend(name);
    }
    TListBoxItemObject::CollectValues();
}

QString TComboBoxListBoxItemObject::GetValue() {
    const int i = ComboBoxListBoxItem ? ComboBoxListBoxItem->ComboBox->currentIndex() : -1;
    if (i < 0 || i >= Options.size())
        return QString();
    QString rest;
    const QString name = OptionName(Options.at(i), &rest);
    return name.isEmpty() ? rest.section(QLatin1Char('|'), 0, 0) : name;
}

// ---------------------------------------------------------------- radio item

TRadioListBoxItemObject::TRadioListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    RadioListBoxItem = new TRadioListBoxItem;
    SetControl(RadioListBoxItem);
}

void TRadioListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !RadioListBoxItem)
        return;
    CheckedValue = GetParam(QStringLiteral("CheckedValue"));
    CheckedValueDescription = GetParam(QStringLiteral("CheckedValueDescription"));
    // Values is loaded once more for the current data type, so that the selection below is judged
    // by it.
    SetValue(DType);
    // The list is tested first because first() must not be called on an empty one; such an item
    // starts unselected.
    if (!Values.isEmpty())
        RadioListBoxItem->SetSelection(Values.first() == CheckedValue);
    else
        RadioListBoxItem->SetSelection(false);
    SetTextProperties(RadioListBoxItem->ClientLabel, QString(), false);
    SetItemAutoHeight();
    // Read back from the label only after the text keys have been applied to it.
    RadioListBoxItem->ItemText = RadioListBoxItem->ClientLabel->text();
}

void TRadioListBoxItemObject::CollectValues() {
    // An unselected radio item leaves Values and CanExecute as they are; only the selected one
    // supplies its value and allows execution.
    if (RadioListBoxItem && RadioListBoxItem->IsChecked()) {
        SetLine(Values, 0, CheckedValue);
        SetLine(Values, 1, CheckedValueDescription);
        CanExecute = true;
    }
    TListBoxItemObject::CollectValues();
}

// ---------------------------------------------------------------- check item

TCheckListBoxItemObject::TCheckListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    CheckListBoxItem = new TCheckListBoxItem;
    SetControl(CheckListBoxItem);
    CanExecute = true;
}

void TCheckListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !CheckListBoxItem)
        return;
    CheckedValue = GetParam(QStringLiteral("CheckedValue"));
    CheckedValueDescription = GetParam(QStringLiteral("CheckedValueDescription"));
    UncheckedValue = GetParam(QStringLiteral("UncheckedValue"));
    UncheckedValueDescription = GetParam(QStringLiteral("UncheckedValueDescription"));
    SetValue(DType);
    // Anything other than the checked value, including no value at all, shows as unticked.
    CheckListBoxItem->SetSelection(!Values.isEmpty() && Values.first() == CheckedValue);
    SetTextProperties(CheckListBoxItem->ClientLabel, QString(), false);
    SetItemAutoHeight();
    CheckListBoxItem->ItemText = CheckListBoxItem->ClientLabel->text();
}

void TCheckListBoxItemObject::CollectValues() {
    if (CheckListBoxItem) {
        const bool ticked = CheckListBoxItem->IsChecked();
        // Unlike a radio item, a check item writes both lines in either state, so unticking
        // replaces an earlier checked value and its description.
        SetLine(Values, 0, ticked ? CheckedValue : UncheckedValue);
        SetLine(Values, 1, ticked ? CheckedValueDescription : UncheckedValueDescription);
    }
    TListBoxItemObject::CollectValues();
}

// ---------------------------------------------------------------- date-time edit item

TDateTimeEditListBoxItemObject::TDateTimeEditListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    DateTimeEditListBoxItem = new TDateTimeEditListBoxItem;
    SetControl(DateTimeEditListBoxItem);
    CanExecute = true;
}

void TDateTimeEditListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !DateTimeEditListBoxItem)
        return;
    TDateTimeEdit* edit = DateTimeEditListBoxItem->DateTimeEdit;
    TControlObject::SetControlProperties(edit, QStringLiteral("DateTimeEdit"));
    SetTextProperties(DateTimeEditListBoxItem->TopLabel, sLabel, false);
    const int language = MAppObject ? MAppObject->Language.load() : 0;
    // Without an application object language 0 is used, here and when the stored text is read.
    edit->SetDateTimeFmt(language);
    if (!Values.isEmpty()) {
        const QDateTime dt = ParseStoredDateTime(Values.first(), language);
        // A text that fits no known format leaves the edit at the date it already shows.
        if (dt.isValid())
            edit->SetDateTime(dt);
    }
    DateTimeEditListBoxItem->Realign();
}

void TDateTimeEditListBoxItemObject::CollectValues() {
    if (DateTimeEditListBoxItem) {
        const TDateTimeEdit* edit = DateTimeEditListBoxItem->DateTimeEdit;
        // The value is stored in the edit's display format. ParseStoredDateTime has to read it on
        // the next setup, so a new display format needs a matching combination there.
        SetLine(Values, 0, edit->GetDateTime().toString(edit->GetDateTimeFmt()));
    }
    TListBoxItemObject::CollectValues();
}

// ---------------------------------------------------------------- calendar item

TCalendarListBoxItemObject::TCalendarListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    CalendarListBoxItem = new TCalendarListBoxItem;
    SetControl(CalendarListBoxItem);
    CanExecute = true;
}

void TCalendarListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !CalendarListBoxItem)
        return;
    TCalendarListBoxItem* item = CalendarListBoxItem;
    TControlObject::SetControlProperties(item->Calendar, QStringLiteral("Calendar"));
    SetTextProperties(item->TopLabel, sLabel, false);
    // Leaves at least 300 pixels between the top and bottom areas for the calendar: with 30 above
    // and 10 below, the item becomes at least 340 high. A taller item keeps its height.
    const int minHeight = item->TopArea->height() + item->BottomArea->height() + 300;
    if (item->height() < minHeight)
        item->SetItemHeight(minHeight);
    const int language = MAppObject ? MAppObject->Language.load() : 0;
    if (!Values.isEmpty()) {
        const QDateTime dt = ParseStoredDateTime(Values.first(), language);
        // Only the day is passed on; a time in the stored text is dropped.
        if (dt.isValid())
            item->Calendar->SetDate(dt.date());
    }
    const QString ref = GetParam(QStringLiteral("RefControl"));
    if (!ref.isEmpty()) {
        bool ok = false;
        const int id = ref.trimmed().toInt(&ok);
        // RefControl names another item of the same list by number. The link is made only if the
        // text is a number, the item sits in a list and the item found is a date-time edit;
        // otherwise RefDateTimeEdit stays as it is.
        TDefaultListBox* list = item->GetListBox();
        if (ok && list) {
            if (auto* target = qobject_cast<TDateTimeEditListBoxItem*>(list->GetItem(id)))
                item->Calendar->RefDateTimeEdit = target->DateTimeEdit;
        }
    }
    item->Realign();
}

void TCalendarListBoxItemObject::CollectValues() {
    if (CalendarListBoxItem)
        SetLine(Values, 0, CalendarListBoxItem->Calendar->GetDateString(MAppObject ? MAppObject->Language.load() : 0));
    TListBoxItemObject::CollectValues();
}
