#pragma once
// TListBoxObject (CType 2900..2999): the scrolling list of a screen. Its items
// come from two sources that may be combined:
//   - generated items, one per line of Values; with an SQL value of more than two
//     columns the rows also give each item its look (texts, fonts, colours,
//     image, group header, selectability, quantity field of service lists);
//   - item objects (CType 3000..3999 rows whose Parent is this list), which
//     register themselves in ItemControlObjects and put their widgets into the list.
// The value of a list is its selected (for radio lists: checked) item.
#include "controls/controlobject.h"
#include "core/formhost.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class TDefaultListBox;
class TDefaultListBoxItem;
class TDefaultMemo;
class TListBoxItemObject;

class TListBoxObject : public TControlObject {
    Q_OBJECT
public:
    explicit TListBoxObject(QObject* parent = nullptr);
    ~TListBoxObject() override;

    // One registered item object: key is its CType as decimal text.
    struct TItemEntry {
        QString Key;
        QPointer<TListBoxItemObject> Object;
    };

    TDefaultListBox* ListBox = nullptr;   // also Control
    QString ListBoxValue;                 // stored value of DType (MData lines); its first line preselects
    bool CanClearItems = true;            // false with NoClearItems: items survive HideIfPossible
    QList<TItemEntry> ItemControlObjects; // owned by the list
    // Progress during long fills: (1, 0) before a fill of more than ten lines,
    // (ProgressProc, index) every ten items. The engine sets it on every build.
    std::function<void(int mode, int index)> OnProgressProc;

    void Hide() override;
    void HideIfPossible() override;
    void SetValue(int dataType) override;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // The ItemValue of the current item; empty without one.
    QString GetValue() override;

    // Makes the first item whose tag (decimal) equals itemValue the current item.
    void SelectItem(const QString& itemValue);
    // Destroys the item objects and all item widgets; no selection afterwards.
    void ClearItems();

    // Item object registry (used by TListBoxItemObject::SetParentControl and the engine).
    void AddItemObject(TListBoxItemObject* item);
    TListBoxItemObject* FindItemObject(const QString& key) const;

    // Speech input into a memo of a generated check item (nullptr stops). Without
    // a speech recogniser (this platform) it does nothing.
    void MemoSpeechListen(TDefaultMemo* memo);

    // Header colour of the last fill (GroupInfoColor, default opaque azure).
    QColor GroupInfoColor() const { return headerColor_; }

    // The checked check items of a list box object's list, in list order, for
    // TMAppObject::SetServices; nullopt when obj is not a list box object.
    static std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* obj);

protected:
    void CollectValues() override;

private:
    void FillItems();
    QColor headerColor_ = QColor(240, 255, 255);
    int fillGeneration_ = 0; // a newer fill (re-entered from the progress callback) stops an older one
};

// Registers the list box (29), the list item classes (30..38) and the signature
// (390) and image (391) items with the control factory. Idempotent.
void RegisterListControlClasses();
