/*
 * Fills a scrolling list from the lines of Values and, when the open query has more than two
 * columns, styles the items from its rows. SetValue fetches the preselection, SetControlProperties
 * then starts FillItems, and GetValue or CollectValues read the chosen item back. Plain text and
 * click lines enter the list as data rows, other kinds as finished widgets. Line and query row
 * advance together, so their order must match. A progress callback can start another fill or
 * change the screen, which is why the loop checks a generation counter and the mask before each
 * line.
 */
#include "controls/listboxobject.h"

#include "controls/listitemobject.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "core/speechobject.h"
#include "data/sqlquery.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/listrow.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <memory>

using ParamLang::ToIntDef;

namespace {

// The name part of a value line (the text before the first "="), empty when it has none.
QString NamePart(const QString& line, QString* rest = nullptr) {
    const int eq = line.indexOf(QLatin1Char('='));
    // "12=Oil=5" gives the name "12" and the rest "Oil=5". For "Oil" and "=Oil" the result is
    // empty and rest stays untouched, so callers must then use the whole line as text themselves.
    if (eq <= 0)
        return QString();
    if (rest)
        *rest = line.mid(eq + 1);
    return line.left(eq);
}

// The new item has no owner until the caller adds it to the list. Unknown types fall back to a
// text item.
TTextListBoxItem* NewGeneratedItem(int itemType) {
    switch (itemType) {
    case 1:
        return new TClickListBoxItem;
    case 2:
        return new TRadioListBoxItem;
    case 3:
        return new TCheckListBoxItem;
    case 4:
        return new TImageListBoxItem;
    default:
        return new TTextListBoxItem;
    }
}

} // namespace

TListBoxObject::TListBoxObject(QObject* parent) : TControlObject(parent) {
    ListBox = new TDefaultListBox;
    ListBox->resize(360, 400);
    SetControl(ListBox);
}

TListBoxObject::~TListBoxObject() {
    // The registry holds QPointers, which do not delete their targets, so the item objects have to
    // be destroyed explicitly.
    ClearItems();
}

// ---------------------------------------------------------------- item objects

void TListBoxObject::AddItemObject(TListBoxItemObject* item) {
    if (!item)
        return;
    const QString key = QString::number(item->CType);
    for (TItemEntry& e : ItemControlObjects) {
        if (e.Key == key) {
            // There is one object per CType. Registering the same object again changes nothing; a
            // different one with the same CType destroys its predecessor and takes over its place
            // in the order.
            if (e.Object != item) {
                delete e.Object.data();
                e.Object = item;
            }
            return;
        }
    }
    ItemControlObjects.append({key, item});
}

// Returns null for an unknown key and also for an entry whose object has been destroyed elsewhere,
// because the QPointer has then reset itself.
TListBoxItemObject* TListBoxObject::FindItemObject(const QString& key) const {
    for (const TItemEntry& e : ItemControlObjects)
        if (e.Key == key)
            return e.Object;
    return nullptr;
}

void TListBoxObject::ClearItems() {
    if (ListBox) {
        // The selection is dropped while the items still exist, so the list does not point at an
        // item that is being deleted.
        ListBox->SelectedItem = nullptr;
        ListBox->SetItemIndex(-1);
    }
    // The registry is emptied before the objects are deleted: code that runs during their
    // destruction finds no half-destroyed entries, and the loop is not disturbed by changes to the
    // member.
    const QList<TItemEntry> entries = ItemControlObjects;
    ItemControlObjects.clear();
    for (const TItemEntry& e : entries)
        delete e.Object.data();
    if (ListBox)
        ListBox->Clear();
}

// ---------------------------------------------------------------- visibility

void TListBoxObject::Hide() {
    if (ListBox && ListBox->SearchBox())
        ListBox->SetSearchBox(false);
    // CanClearItems is not consulted here, so even a list with NoClearItems loses its items.
    ClearItems();
    TControlObject::Hide();
}

void TListBoxObject::HideIfPossible() {
    if (ListBox && ListBox->SearchBox())
        ListBox->SetSearchBox(false);
    if (CanClearItems)
        ClearItems();
    // The widget only (the base would call this class's Hide, which always clears).
    if (CanHide)
        TControlObject::Hide();
}

// ---------------------------------------------------------------- values

void TListBoxObject::SetValue(int dataType) {
    TControlObject::SetValue(dataType);
    // Without a DType or an application object the value becomes empty, so the preselection of an
    // earlier use does not carry over into the next fill.
    ListBoxValue = (DType > 0 && MAppObject) ? MAppObject->GetMData(DType) : QString();
}

QString TListBoxObject::GetValue() {
    if (!ListBox)
        return QString();
    const TDefaultListBoxItem* item = ListBox->Item(ListBox->ItemIndex());
    return item ? item->ItemValue : QString();
}

void TListBoxObject::CollectValues() {
    Values.clear();
    // Check (3) and image (4) lists add no values here; checked items are read through
    // CheckedServiceItems. For the others the line "7=Oil|5 l" yields "7", "Oil", "5 l": first the
    // key, then the parts of the text.
    if (ListBox && ListBox->ItemType < 3) {
        if (const TDefaultListBoxItem* item = ListBox->SelectedItem.data()) {
            Values.append(item->ItemValue);
            Values.append(WidgetTagString(item).split(QLatin1Char('|')));
        }
    }
    // The base call comes last so that it works with the freshly collected Values.
    TControlObject::CollectValues();
}

void TListBoxObject::SelectItem(const QString& itemValue) {
    if (!ListBox)
        return;
    for (int i = 0; i < ListBox->Count(); ++i) {
        // The comparison uses the tag, not ItemValue. A third line "A=Oil" has no numeric key and
        // therefore tag 3, so "3" finds it and "A" does not. Without a match the current selection
        // stays.
        if (QString::number(ListBox->ItemTag(i)) == itemValue) {
            if (ListBox->ItemIndex() != i)
                ListBox->SetItemIndex(i);
            return;
        }
    }
}

void TListBoxObject::MemoSpeechListen(TDefaultMemo* memo) {
    // Speech input needs a platform recogniser; without one nothing happens.
    if (!MAppObject || !MAppObject->SpeechObject)
        return;
    MAppObject->SpeechObject->AMemo = memo;
    // A null memo only removes the target; listening starts just for a real one.
    if (memo)
        MAppObject->SpeechObject->Listen();
}

std::optional<QList<TServiceEntry>> TListBoxObject::CheckedServiceItems(TControlObject* obj) {
    auto* list = qobject_cast<TListBoxObject*>(obj);
    // An empty result list means that nothing is checked, which callers can tell apart from
    // nullopt.
    if (!list || !list->ListBox)
        return std::nullopt;
    QList<TServiceEntry> out;
    for (int i = 0; i < list->ListBox->Count(); ++i) {
        // Check items keep their widgets; rows without one are text or click lines.
        auto* check = qobject_cast<TCheckListBoxItem*>(list->ListBox->BuiltItem(i));
        if (!check || !check->IsChecked())
            continue;
        TServiceEntry e;
        e.Tag = WidgetTag(check);
        // Quantity edit and memo are optional parts of a check item. A missing one gives an empty
        // text and the entry is still reported; the quantity is passed on as typed.
        e.Quantity = check->Edit ? check->Edit->text() : QString();
        e.Memo = check->Memo ? check->Memo->Text() : QString();
        out.append(e);
    }
    return out;
}

// ---------------------------------------------------------------- building

void TListBoxObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    // Only the call for the list itself, without a prefix, may fill. FillItems appends to what is
    // there, so filling on calls for other widgets or prefixes would add the lines again.
    if ((aControl && aControl != ListBox) || !paramPraefix.isEmpty() || !ListBox)
        return;
    FillItems();
}

void TListBoxObject::FillItems() {
    const int mask = MAppObject ? MAppObject->Mask.load() : 0;
    auto sameScreen = [this, mask] { return !MAppObject || MAppObject->Mask.load() == mask; };
    // Each fill takes the next number. If the outer fill has 1 and its progress callback starts
    // another with 2, the outer one sees 1 != 2 on return and stops adding lines.
    const int generation = ++fillGeneration_;

    CanClearItems = GetParam(QStringLiteral("NoClearItems")).isEmpty();
    ListBox->ShowDetails = GetParam(QStringLiteral("ShowDetails")) == TrueFlag;
    ListBox->ItemType = ParamInt(QStringLiteral("ItemType"), 0);
    ListBox->ItemHeight = ParamInt(QStringLiteral("ItemHeight"), ListBox->ItemHeight);
    const QString selectedColor = GetParam(QStringLiteral("SelectedItemColor"));
    if (!selectedColor.isEmpty())
        ListBox->SelectedItemColor = ArgbColor(GetColor(selectedColor));
    const QString color1 = GetParam(QStringLiteral("ItemColor1"));
    if (!color1.isEmpty())
        ListBox->ItemColor1 = ArgbColor(GetColor(color1));
    const QString color2 = GetParam(QStringLiteral("ItemColor2"));
    if (!color2.isEmpty())
        ListBox->ItemColor2 = ArgbColor(GetColor(color2));
    const QString groupColor = GetParam(QStringLiteral("GroupInfoColor"));
    headerColor_ = groupColor.isEmpty() ? QColor(240, 255, 255) : ArgbColor(GetColor(groupColor));
    const QString searchBox = GetParam(QStringLiteral("SearchBox"));
    // The search box appears only for more than three lines; without the parameter its state is
    // left alone.
    if (!searchBox.isEmpty())
        ListBox->SetSearchBox(searchBox == TrueFlag && Values.size() > 3);

    // This first call is made before the mode is looked at, so a long list is announced even when
    // ProgressProc is 0. After that, mode 0 drops the callback and the loop reports nothing.
    if (Values.size() > 10 && OnProgressProc)
        OnProgressProc(1, 0);
    const int progressMode = ParamInt(QStringLiteral("ProgressProc"), 0);
    if (progressMode == 0)
        OnProgressProc = nullptr;

    // The lines and rows of this fill; a nested fill replaces Values and Q.
    const QStringList lines = Values;
    const int itemType = ListBox->ItemType;
    const bool rowMode = QueryOpen() && Q->ColumnCount() > 2 && !Q->Eof();
    // Generated items are selectable unless the parameter says FalseFlag, the reverse of item
    // objects, which need TrueFlag.
    const bool selectable = GetParam(QStringLiteral("Selectable")) != FalseFlag;
    const int firstIndex = ListBox->Count();
    int groupColumn = 0, selectableColumn = 0, editValueColumn = 0, keyboardColumn = 0, imageLabelColumn = 0,
        imageColumn = 0;
    // An index of zero or less counts as a missing column, so the zeros set above also switch
    // these features off outside row mode.
    if (rowMode) {
        groupColumn = Q->ColumnIndex(QStringLiteral("GroupInfo"));
        selectableColumn = Q->ColumnIndex(QStringLiteral("Selectable"));
        editValueColumn = Q->ColumnIndex(QStringLiteral("DefaultEditValue"));
        keyboardColumn = Q->ColumnIndex(QStringLiteral("EditKeyboardType"));
        imageLabelColumn = Q->ColumnIndex(QStringLiteral("ImageLabel"));
        imageColumn = Q->ColumnIndex(QStringLiteral("Image"));
    }
    const bool numericKeyboard = MAppObject && MAppObject->GetSysValue(119) == TrueFlag;
    QString lastGroup;
    bool stopped = false;
    // Text and click lines without a look of their own from the rows stay data
    // until they are shown; the other kinds hold input and keep their widgets.
    const bool asRows = !rowMode && (itemType == 0 || itemType == 1);
    std::shared_ptr<const TListRowSetup> clickSetup;
    if (asRows && itemType == 1) {
        // The setup runs later, when a row gets its widget, and the list object may be gone by
        // then; the QPointer detects that. All click rows of this fill share the one function.
        QPointer<TListBoxObject> self(this);
        clickSetup = std::make_shared<const TListRowSetup>([self](TTextListBoxItem* item, const TListRow&) {
            auto* click = qobject_cast<TClickListBoxItem*>(item);
            if (!self || !click)
                return;
            SetWidgetTagObject(click->RightButton, self);
            LinkButtonAction(click->RightButton, FindAction(QStringLiteral("nextform")));
        });
    }

    ListBox->BeginUpdate();
    for (int index = 0; index < lines.size() && sameScreen() && generation == fillGeneration_; ++index) {
        try {
            if (asRows) {
                // A plain text or click line: kept as data until it scrolls into view.
                TListRow row;
                row.Kind = itemType == 1 ? TListRow::TKind::Click : TListRow::TKind::Text;
                row.ItemColor = (index % 2 == 1) ? ListBox->ItemColor1 : ListBox->ItemColor2;
                row.Selectable = selectable;
                row.DetailVisible = ListBox->ShowDetails;
                const QString line = lines.at(index);
                QString text;
                // For the fifth line (index 4), "12=Oil" gives tag 12, value "12" and text "Oil";
                // "A7=Oil" gives tag 5, value "A7"; plain "Oil" gives tag 5 with "Oil" as both
                // value and text. The widget branch below follows the same rule and must stay in
                // step with this one.
                const QString name = NamePart(line, &text);
                if (!name.isEmpty()) {
                    row.Tag = ToIntDef(name, index + 1);
                    row.ItemValue = name;
                } else {
                    row.Tag = index + 1;
                    text = line;
                    row.ItemValue = line;
                }
                row.TagString = text;
                row.Caption = text;
                row.ItemText = text;
                row.MinHeight = ListBox->ItemHeight;
                if (itemType == 1) {
                    row.ListBoxModus = true;
                    row.ButtonTag = row.Tag;
                    row.ButtonStyle = QStringLiteral("arrowrighttoolbutton");
                    row.Setup = clickSetup;
                }
                ListBox->AddRow(std::move(row));
                // Nothing is read from the row in this branch, but the cursor still moves once per
                // line, as it does for widgets.
                if (QueryOpen() && !Q->Eof())
                    Q->Next();
            } else {
                TTextListBoxItem* item = NewGeneratedItem(itemType);
                // Added before it is set up, so if a later step throws, the item already belongs
                // to the list and goes away with ClearItems.
                ListBox->AddItem(item);
                item->ItemColor = (index % 2 == 1) ? ListBox->ItemColor1 : ListBox->ItemColor2;
                item->SetDefaultProperties();
                item->SetBackgroundColor(item->ItemColor);
                // Radio, check and image items start unselectable whatever the parameter says. A
                // non-empty Selectable column can still override this for a single row.
                item->Selectable = (itemType == 0 || itemType == 1) && selectable;
                // The query may run out before the lines do; the remaining lines then keep the
                // default look.
                const bool hasRow = rowMode && !Q->Eof();
                if (hasRow) {
                    SetTextProperties(item->ClientLabel, QString(), true);
                    SetTextProperties(item->BottomLabel, QStringLiteral("Detail"), true);
                    SetStyleImage(item->LeftImage, QString(), true);
                    const QString group = groupColumn > 0 ? Q->AsString(groupColumn) : QString();
                    // A header appears only where the group changes, so rows should arrive sorted:
                    // A, A, B gives two headers, A, B, A three. An empty group adds none and does
                    // not reset lastGroup, so A, empty, A gives one.
                    if (!group.isEmpty() && group != lastGroup) {
                        lastGroup = group;
                        item->SetTopLabelText(group, headerColor_, 30);
                    }
                    if (selectableColumn > 0) {
                        const QString s = Q->AsString(selectableColumn);
                        if (!s.isEmpty())
                            item->Selectable = s == TrueFlag;
                    }
                    if (auto* check = qobject_cast<TCheckListBoxItem*>(item)) {
                        if (editValueColumn > 0) {
                            check->DefaultEditValue = Q->AsString(editValueColumn);
                            // This has to precede SetKeyboard, which uses check->Edit. A keyboard
                            // column without a DefaultEditValue column therefore has no effect.
                            check->SetEditControl(true);
                            if (keyboardColumn > 0) {
                                QString kb = Q->AsString(keyboardColumn).toUpper();
                                if (kb == QLatin1String("N") && !numericKeyboard)
                                    kb = QStringLiteral("I");
                                check->Edit->SetKeyboard(kb);
                            }
                        }
                        // The callback keeps a bare this. That holds because the destructor clears
                        // the items, so they do not outlive the list object.
                        check->AfterMemoBtnClick = [this](TDefaultMemo* memo) { MemoSpeechListen(memo); };
                    }
                }
                if (auto* image = qobject_cast<TImageListBoxItem*>(item)) {
                    if (hasRow && imageLabelColumn > 0)
                        image->SetTopLabelText(Q->AsString(imageLabelColumn), QColor(0, 0, 0), 30);
                    // An image item without a picture source is hidden, not removed, so list
                    // positions keep matching line numbers.
                    if (!hasRow || imageColumn <= 0) {
                        image->setVisible(false);
                    } else {
                        const QString file = MAppObject ? MAppObject->CheckBlobFileName(Q->AsString(imageColumn))
                                                        : Q->AsString(imageColumn);
                        image->SetImage(file);
                    }
                } else {
                    const QString line = lines.at(index);
                    QString text;
                    const QString name = NamePart(line, &text);
                    if (!name.isEmpty()) {
                        SetWidgetTag(item, ToIntDef(name, index + 1));
                        item->ItemValue = name;
                    } else {
                        SetWidgetTag(item, index + 1);
                        text = line;
                        item->ItemValue = line;
                    }
                    SetWidgetTagString(item, text);
                    item->ClientLabel->SetText(text);
                    item->ItemText = text;
                    item->MinHeight = ListBox->ItemHeight;
                    item->SetAutoHeight(3);
                }
                if (auto* click = qobject_cast<TClickListBoxItem*>(item)) {
                    click->ListBoxModus = true;
                    // The button carries the same tag as its item, so the line can be identified
                    // from the button alone.
                    SetWidgetTag(click->RightButton, WidgetTag(item));
                    SetWidgetTagObject(click->RightButton, this);
                    if (auto* sb = qobject_cast<TDefaultSpeedButton*>(click->RightButton))
                        sb->SetStyleLookup(QStringLiteral("arrowrighttoolbutton"));
                    LinkButtonAction(click->RightButton, FindAction(QStringLiteral("nextform")));
                }
                if (QueryOpen() && !Q->Eof())
                    Q->Next();
            }
        } catch (...) {
            // An exception ends the fill without passing it on. Items added so far stay, the
            // update is still closed, and the preselection still runs.
            stopped = true;
        }
        if (stopped)
            break;
        if (OnProgressProc && index % 10 == 0) {
            ListBox->EndUpdate();
            // A nested fill may set OnProgressProc to null while it is running; the local copy
            // keeps the called function alive.
            const auto progress = OnProgressProc;
            progress(progressMode, index);
            if (!ListBox)
                return;
            ListBox->BeginUpdate();
        }
    }
    ListBox->EndUpdate();

    // A fill that was overtaken leaves the selection to the newer one.
    if (!sameScreen() || generation != fillGeneration_)
        return;
    if (!ListBoxValue.isEmpty()) {
        const QString wanted = ParamLang::SplitLines(ListBoxValue).value(0);
        int found = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString name = NamePart(lines.at(i));
            // A line without a key is matched on its whole text (the item's value).
            if ((name.isEmpty() ? lines.at(i) : name) == wanted) {
                found = firstIndex + i;
                break;
            }
        }
        // An unknown value gives -1 and clears the selection. The upper check covers a fill that
        // stopped early: the wanted line may be known although its item was never added.
        ListBox->SetItemIndex(found < ListBox->Count() ? found : -1);
    } else {
        // SelectedIndex counts from the top of the whole list, item objects included, so
        // firstIndex is not added. Without the parameter -1 leaves nothing selected.
        const int s = ParamInt(QStringLiteral("SelectedIndex"), -1);
        if (s < ListBox->Count())
            ListBox->SetItemIndex(s);
    }
}
