#include "app/screendrafts.h"

#include "app/mobileform.h"
#include "controls/listboxobject.h"
#include "core/mappobject.h"
#include "core/screendrafts.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/simplewidgets.h"
#include "widgets/widgettags.h"

#include <QTimer>

namespace ScreenDrafts {

namespace {

using TFields = TScreenDrafts::TFields;

// The screen followed for drafts; a child of the form, found by its name.
class TDraftKeeper : public QObject {
public:
    explicit TDraftKeeper(TDefaultMobileForm& form) : QObject(&form), Form(form) {
        setObjectName(QStringLiteral("tamberDraftKeeper"));
        Timer.setInterval(kSaveIntervalMs);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] { SaveNow(true); });
    }
    TDefaultMobileForm& Form;
    int Order = 0;
    int Application = 0;
    int Mask = 0;
    QList<int> Lists; // the list elements of the screen
    TFields Baseline; // the fields as built from the stored values
    TFields Saved;    // the draft on disk
    QTimer Timer;

    QString Configuration; // SysData 7 of the order's database
    bool Following() const { return Order > 0; }
    TScreenDrafts Store() const { return TScreenDrafts(Form.MAppObject()->DBDataPath, Configuration); }
    TFields Capture() const;
    void Apply(const TFields& draft) const;
    // The fields that differ from the stored values.
    TFields Changed() const {
        TFields out;
        const TFields now = Capture();
        for (auto it = now.begin(); it != now.end(); ++it)
            if (Baseline.value(it.key()) != it.value())
                out.insert(it.key(), it.value());
        return out;
    }
    // `periodic`: while the screen stays. Leaving and executing move the mask on
    // before the draft is taken; the periodic save checks that the screen is still
    // the one followed (a restart or a setup screen is put up without a build).
    void SaveNow(bool periodic) {
        if (!Following() || !Form.MAppObject())
            return;
        const TMAppObject* app = Form.MAppObject();
        if (periodic && (app->MOrder != Order || app->Application != Application || app->Mask != Mask)) {
            Stop();
            return;
        }
        const TFields changed = Changed();
        if (changed == Saved)
            return;
        if (Store().Save(Order, Application, Mask, changed))
            Saved = changed;
    }
    void Stop() {
        Timer.stop();
        Order = 0;
        Lists.clear();
        Baseline.clear();
        Saved.clear();
    }
};

TDraftKeeper* Keeper(TDefaultMobileForm& form, bool create) {
    auto* k = form.findChild<TDraftKeeper*>(QStringLiteral("tamberDraftKeeper"), Qt::FindDirectChildrenOnly);
    if (!k && create)
        k = new TDraftKeeper(form);
    return k;
}

TDefaultListBox* ListOf(TDefaultMobileForm& form, int cType) {
    auto* obj = qobject_cast<TListBoxObject*>(form.MAppObject()->ControlList.Find(cType));
    return obj ? obj->ListBox : nullptr;
}

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The state of one input item as text lines, its kind first; empty for items without input.
QStringList ItemState(TDefaultListBoxItem* w) {
    if (auto* i = qobject_cast<TEditListBoxItem*>(w))
        return {QStringLiteral("edit"), i->Edit->text()};
    if (auto* i = qobject_cast<TMemoListBoxItem*>(w))
        return {QStringLiteral("memo"), i->Memo->Text()};
    if (auto* i = qobject_cast<TComboBoxListBoxItem*>(w))
        return {QStringLiteral("combo"), QString::number(i->ComboBox->currentIndex()), i->ComboBox->currentText()};
    if (auto* i = qobject_cast<TDateTimeEditListBoxItem*>(w))
        return {QStringLiteral("datetime"), i->DateTimeEdit->GetDateTime().toString(Qt::ISODate)};
    if (auto* i = qobject_cast<TCalendarListBoxItem*>(w))
        return {QStringLiteral("date"), i->Calendar->GetDate().toString(Qt::ISODate)};
    if (auto* i = qobject_cast<TRadioListBoxItem*>(w))
        return {QStringLiteral("radio"), Flag(i->IsChecked())};
    if (auto* i = qobject_cast<TCheckListBoxItem*>(w))
        return {QStringLiteral("check"), Flag(i->IsChecked()), i->Edit ? i->Edit->text() : QString(),
                i->Memo ? i->Memo->Text() : QString()};
    return {};
}

void ApplyState(TDefaultListBoxItem* w, const QStringList& s) {
    const QString kind = s.value(0);
    if (auto* i = qobject_cast<TEditListBoxItem*>(w); i && kind == QLatin1String("edit")) {
        i->Edit->setText(s.value(1));
    } else if (auto* i = qobject_cast<TMemoListBoxItem*>(w); i && kind == QLatin1String("memo")) {
        i->Memo->SetText(s.value(1));
    } else if (auto* i = qobject_cast<TComboBoxListBoxItem*>(w); i && kind == QLatin1String("combo")) {
        // Only the same entry: the screen's choices may have changed since.
        const int index = s.value(1).toInt();
        if (index >= -1 && index < i->ComboBox->count() && (index < 0 || i->ComboBox->itemText(index) == s.value(2)))
            i->ComboBox->setCurrentIndex(index);
    } else if (auto* i = qobject_cast<TDateTimeEditListBoxItem*>(w); i && kind == QLatin1String("datetime")) {
        i->DateTimeEdit->SetDateTime(QDateTime::fromString(s.value(1), Qt::ISODate));
    } else if (auto* i = qobject_cast<TCalendarListBoxItem*>(w); i && kind == QLatin1String("date")) {
        i->Calendar->SetDate(QDate::fromString(s.value(1), Qt::ISODate));
    } else if (auto* i = qobject_cast<TRadioListBoxItem*>(w); i && kind == QLatin1String("radio")) {
        if (s.value(1) == QLatin1String("1"))
            i->RBClick();
        else
            i->SetSelection(false);
    } else if (auto* i = qobject_cast<TCheckListBoxItem*>(w); i && kind == QLatin1String("check")) {
        const bool checked = s.value(1) == QLatin1String("1");
        i->SetSelection(checked);
        if (i->Edit && checked)
            i->Edit->setText(s.value(2));
        if (i->Memo)
            i->Memo->SetText(s.value(3));
    }
}

// Field key: list element, position in the list and the item's tag (so a
// list whose items changed does not hand a value to another item).
QString FieldKey(int list, int index, int tag) {
    return QStringLiteral("%1/%2/%3").arg(list).arg(index).arg(tag);
}

TFields TDraftKeeper::Capture() const {
    TFields out;
    for (int list : Lists) {
        TDefaultListBox* lb = ListOf(Form, list);
        if (!lb)
            continue;
        for (int i = 0; i < lb->Count(); ++i) {
            // Input items always have their widgets; rows without one are text or click lines.
            TDefaultListBoxItem* w = lb->BuiltItem(i);
            if (!w)
                continue;
            const QStringList state = ItemState(w);
            if (!state.isEmpty())
                out.insert(FieldKey(list, i, WidgetTag(w)), state);
        }
    }
    return out;
}

void TDraftKeeper::Apply(const TFields& draft) const {
    for (int list : Lists) {
        TDefaultListBox* lb = ListOf(Form, list);
        if (!lb)
            continue;
        for (int i = 0; i < lb->Count(); ++i) {
            TDefaultListBoxItem* w = lb->BuiltItem(i);
            if (!w)
                continue;
            const auto it = draft.find(FieldKey(list, i, WidgetTag(w)));
            if (it != draft.end())
                ApplyState(w, it.value());
        }
    }
}

} // namespace

void Shown(TDefaultMobileForm& form, const QList<TScreenRow>& rows) {
    TMAppObject* app = form.MAppObject();
    TDraftKeeper* k = Keeper(form, true);
    k->Stop();
    if (!app || app->MOrder <= 0)
        return;
    for (const TScreenRow& row : rows)
        if (row.CType / 100 == 29 && ListOf(form, row.CType))
            k->Lists << row.CType;
    if (k->Lists.isEmpty())
        return;
    k->Order = app->MOrder;
    k->Configuration = app->GetSysValue(7);
    k->Application = app->Application;
    k->Mask = app->Mask;
    k->Baseline = k->Capture();
    k->Saved = k->Store().Load(k->Order, k->Application, k->Mask);
    k->Apply(k->Saved);
    k->Timer.start();
}

void Leaving(TDefaultMobileForm& form) {
    TDraftKeeper* k = Keeper(form, false);
    if (!k)
        return;
    TMAppObject* app = form.MAppObject();
    if (k->Following() && app && app->MOrder == k->Order)
        k->SaveNow(false);
    k->Stop();
}

void Executed(TDefaultMobileForm& form, bool validateAll) {
    TDraftKeeper* k = Keeper(form, false);
    if (!k || !k->Following() || !form.MAppObject())
        return;
    if (validateAll) {
        // Every field is stored now: what is shown is the stored state.
        k->Baseline = k->Capture();
        if (!k->Saved.isEmpty() && k->Store().Save(k->Order, k->Application, k->Mask, {}))
            k->Saved.clear();
        return;
    }
    k->SaveNow(false);
}

} // namespace ScreenDrafts
