/*
 * Binds the container controls of a screen definition (tab control, tab page, panel, progress bar,
 * popup, image) to their widgets. Except for the tab page, whose widget is made once its tab
 * control is known, the constructors create the widget and pass it to SetControl. The
 * SetControlProperties overrides run the inherited version first and then apply what is special to
 * the widget. Tab numbers taken and returned here count just the pages on the current screen, so
 * they can differ from the indexes the tab widget uses.
 */
#include "controls/containerobjects.h"

#include "core/mappobject.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlabel.h"
#include "widgets/simplewidgets.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QVariant>

// ---------------------------------------------------------------- tab control

TTabControlObject::TTabControlObject(QObject* parent) : TControlObject(parent) {
    TabControl = new TDefaultTabControl(NewWidgetParent());
    SetControl(TabControl);
}

namespace {

// Dynamic property on the page widget: the tab item object writes it, and the tab control object
// reads it through OnScreen.
const char* const kOnScreen = "tamberPageOnScreen";

// A page is on the current screen unless a screen change took it off.
bool OnScreen(const QWidget* page) {
    const QVariant v = page ? page->property(kOnScreen) : QVariant();
    // A page that never had the property set counts as on screen; a null page does not.
    return page && (!v.isValid() || v.toBool());
}

// The stack index of the screen's page number `n`; -1 when there is none.
int StackIndex(const TDefaultTabControl* tc, int n) {
    for (int i = 0, k = 0; i < tc->TabCount(); ++i) {
        if (!OnScreen(tc->Tab(i)))
            continue;
        // With pages A (off screen), B and C, n = 1 skips A, counts B as 0 and returns C's stack
        // index 2.
        if (k++ == n)
            return i;
    }
    return -1;
}

} // namespace

void TTabControlObject::SetNewTab(int newTab) {
    // A negative or too large number gives -1 and leaves the active page as it is.
    const int index = newTab >= 0 ? StackIndex(TabControl, newTab) : -1;
    if (index >= 0 && index != TabControl->ActiveTab())
        TabControl->SetActiveTab(index, true);
}

int TTabControlObject::GetWebBrowserControlId(double /*scale*/) const {
    TDefaultTabItem* page = TabControl->Tab(TabControl->ActiveTab());
    if (!page || !page->Background)
        return 0;
    for (QObject* child : page->Background->children()) {
        const int tag = WidgetTag(child);
        // Integer division: tags 1900 to 1999 match. Only direct children of the page's background
        // are searched, and the first match wins; 0 means none.
        if (tag / 100 == 19)
            return tag;
    }
    return 0;
}

int TTabControlObject::GetTabCount() const {
    int n = 0;
    for (int i = 0; i < TabControl->TabCount(); ++i)
        n += OnScreen(TabControl->Tab(i)) ? 1 : 0;
    return n;
}

// The reverse of StackIndex: with A off screen and C active at stack index 2, the result is 1. It
// is -1 when the active page is off screen or there is none.
int TTabControlObject::ActiveTab() const {
    const int active = TabControl->ActiveTab();
    for (int i = 0, k = 0; i < TabControl->TabCount(); ++i) {
        if (!OnScreen(TabControl->Tab(i)))
            continue;
        if (i == active)
            return k;
        ++k;
    }
    return -1;
}

// ---------------------------------------------------------------- tab item

TTabItemObject::TTabItemObject(QObject* parent) : TControlObject(parent) {}

void TTabItemObject::SetParentControl(TControlObject* parentControlObject) {
    if (!parentControlObject)
        return;
    auto* tc = qobject_cast<TDefaultTabControl*>(parentControlObject->Control.data());
    if (!tc)
        return;
    // The page is created once; after Hide has taken it out, a later call appends the same widget
    // again.
    if (!TabItem) {
        TabItem = tc->AddTab();
        SetControl(TabItem);
    } else if (tc->indexOf(TabItem) < 0) {
        tc->AppendTab(TabItem);
    }
    // Must be set before StackIndex runs below, which would otherwise skip this page after an
    // earlier Hide.
    TabItem->setProperty(kOnScreen, true);
    // The screen starts on its first page.
    const int first = StackIndex(tc, 0);
    tc->SetActiveTab(first >= 0 ? first : 0);
}

// TabItem stays set, so SetParentControl can bring the page back with its content.
void TTabItemObject::Hide() {
    if (!TabItem)
        return;
    TabItem->setProperty(kOnScreen, false);
    if (auto* tc = qobject_cast<TDefaultTabControl*>(TabItem->parentWidget()))
        tc->RemoveTab(TabItem);
}

void TTabItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    QWidget* a = aControl ? aControl : Control.data();
    if (!a)
        return;
    // The stacked pages decide themselves which one is visible.
    const bool wasVisible = a->isVisibleTo(a->parentWidget());
    // The visibility is read before this call and restored after it, so that applying properties
    // can't bring a covered page to the front.
    TControlObject::SetControlProperties(aControl, paramPraefix);
    if (a == TabItem && a->parentWidget())
        a->setVisible(wasVisible);
    if (TabItem)
        SetBackgroundColor(TabItem->Background, paramPraefix);
}

// ---------------------------------------------------------------- panel

TPanelObject::TPanelObject(QObject* parent) : TControlObject(parent) {
    Panel = new TDefaultPanel(NewWidgetParent());
    SetControl(Panel);
}

void TPanelObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    if (CType == 399) {
        // The camera preview: the picture fills the panel.
        Panel->Background->setVisible(false);
        PreviewImage();
    } else {
        SetBackgroundColor(Panel->Background, paramPraefix);
    }
}

// Creates the image on first use and returns the same one afterwards. The explicit show is needed
// because Qt keeps a child hidden when it is added to an already visible parent.
TDefaultImageControl* TPanelObject::PreviewImage() {
    if (!Panel->ImageControl) {
        Panel->ImageControl = new TDefaultImageControl(Panel);
        SetAlign(Panel->ImageControl, TAlign::Client);
        Panel->ImageControl->show();
    }
    return Panel->ImageControl;
}

// ---------------------------------------------------------------- progress bar

TProgressBarObject::TProgressBarObject(QObject* parent) : TPanelObject(parent) {
    // The inherited constructor has already made Panel. The label sits at the top and the bar
    // takes the remaining space.
    ALabel = new TDefaultLabel(Panel->Background);
    SetOuterMargins(ALabel, QMargins(10, 0, 0, 0));
    SetAlign(ALabel, TAlign::MostTop);
    ProgressBar = new TDefaultProgressBar(Panel->Background);
    SetOuterMargins(ProgressBar, QMargins(10, 0, 10, 10));
    SetAlign(ProgressBar, TAlign::Client);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void TProgressBarObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TPanelObject::SetControlProperties(aControl, paramPraefix);
    TPanelObject::SetControlProperties(ALabel, sLabel);
    // The inherited calls colour the panel background with whatever prefix they are given, here
    // the label's and below the bar's, so the panel's own colour is put back after each.
    SetBackgroundColor(Panel->Background, paramPraefix);
    SetTextProperties(ALabel, sLabel, false);
    TPanelObject::SetControlProperties(ProgressBar, QStringLiteral("ProgressBar"));
    SetBackgroundColor(Panel->Background, paramPraefix);
}

// The sign selects the action: -250 sets the range to 0..250 and restarts at 0, a following 50
// shows one fifth, and 0 fills the bar.
void TProgressBarObject::SetProgress(int value) {
    if (value < 0) {
        ProgressBar->setRange(0, -value);
        ProgressBar->setValue(ProgressBar->minimum());
    } else if (value == 0) {
        ProgressBar->setValue(ProgressBar->maximum());
    } else {
        ProgressBar->setValue(value);
    }
}

void TProgressBarObject::SetLabel(const QString& text) {
    ALabel->SetText(text);
}

// ---------------------------------------------------------------- popup

TPopupObject::TPopupObject(QObject* parent) : TControlObject(parent) {
    Popup = new TDefaultPopup(NewWidgetParent());
    SetControl(Popup);
}

void TPopupObject::Show() {
    Popup->Open();
}

void TPopupObject::Hide() {
    if (Popup->IsOpen())
        Popup->Close();
}

void TPopupObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    // For any widget other than the popup itself, the inherited properties are enough.
    if (aControl && aControl != Popup)
        return;
    // Applying properties leaves the popup hidden; Show opens it.
    Popup->setVisible(false);
    SetBackgroundColor(Popup->Background, paramPraefix);
    const QString target = GetParam(QStringLiteral("PlacementTarget"));
    if (!target.isEmpty() && MAppObject) {
        TControlObject* obj = MAppObject->ControlList.Find(target.trimmed());
        // A name not found in ControlList resets the target to null, whereas an empty parameter
        // keeps the previous target.
        Popup->SetPlacementTarget(obj ? obj->Control.data() : nullptr);
    }
    TPlacement placement;
    // placement has no initial value, so it is used only when the name was recognised.
    if (PlacementFromName(GetParam(QStringLiteral("Placement")), placement))
        Popup->SetPlacement(placement);
}

// ---------------------------------------------------------------- image control

TImageControlObject::TImageControlObject(QObject* parent) : TControlObject(parent) {
    ImageControl = new TDefaultImageControl(NewWidgetParent());
    SetControl(ImageControl);
}

void TImageControlObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    const QString color = GetParam(paramPraefix + sColor);
    // The colour step comes before the file step, so ClearImageFiles can't undo a file set in the
    // same call. An empty parameter skips its step.
    if (!color.isEmpty())
        ImageControl->ClearImageFiles(ArgbColor(GetColor(color)));
    const QString file = GetParam(paramPraefix + QStringLiteral("ImageFile"));
    if (!file.isEmpty())
        ImageControl->SetImageFile(file);
}
