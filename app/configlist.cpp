/*
 * Each stored configuration arrives as an "id=caption" line; the caption becomes an item's text
 * and the id travels as the string tag of its right button. A tap reads the id back from the tag,
 * takes the shared running flag and changes the database on a worker thread. The restart is then
 * queued to the user-interface thread, where the flag is released before InitApp.
 */
#include "app/configlist.h"

#include "app/mobileform.h"
#include "controls/listboxobject.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <atomic>

namespace ConfigList {

namespace {

// Taken by TryBeginCommand and cleared by EndCommand from whichever thread ends the command, hence
// atomic.
std::atomic_bool gCommandRunning{false};

void AddConfigurationItem(TDefaultMobileForm& form, TDefaultListBox* list, const QString& caption, const QString& tag) {
    auto* item = new TClickListBoxItem;
    list->AddItem(item);
    item->SetDefaultProperties();
    item->SetLeftWidth(40);
    SetFontSize(item->ClientLabel, 18);
    item->ClientLabel->SetText(caption);
    item->ItemText = caption;
    item->BottomLabel->setVisible(false);
    QAbstractButton* button = item->RightButton;
    SetWidgetTagString(button, tag);
    if (auto* b = qobject_cast<TDefaultSpeedButton*>(button))
        b->SetStyleLookup(QStringLiteral("arrowrighttoolbutton"));
    // The item's button may outlive the form's usefulness, so the click handler holds a weak
    // pointer and does nothing once the form is gone.
    QPointer<TDefaultMobileForm> f(&form);
    QObject::connect(button, &QAbstractButton::clicked, item, [f, button] {
        if (f)
            ExecForm170(*f, button);
    });
    // The item only grows: a caption that wraps raises the height, a short one keeps the default.
    const int h = static_cast<int>(item->ClientLabel->GetAutoHeight(0, item->MeasureWidth()));
    if (h > item->height())
        item->SetItemHeight(h);
}

} // namespace

bool TryBeginCommand() {
    bool expected = false;
    // Test and set are one atomic step, so of two simultaneous callers exactly one gets true.
    return gCommandRunning.compare_exchange_strong(expected, true);
}

void EndCommand() {
    gCommandRunning = false;
}

bool CommandRunning() {
    return gCommandRunning.load();
}

void BuildConfigurationList(TDefaultMobileForm& form) {
    TMAppObject* app = form.MAppObject();
    auto* listObject = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    if (!app || !listObject || !listObject->ListBox)
        return;
    const QStringList lines = ParamLang::SplitLines(app->GetPortalDBs());
    for (const QString& line : lines) {
        // The first equals sign splits the line: "3=Nord=West" gives id 3 and caption "Nord=West".
        // Lines without one are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        AddConfigurationItem(form, listObject->ListBox, line.mid(eq + 1), line.left(eq));
    }
}

void ExecForm170(TDefaultMobileForm& form, QAbstractButton* button) {
    TMAppObject* app = form.MAppObject();
    if (!app || !button)
        return;
    // A tag that is empty or no number becomes 0, which counts as no configuration.
    const int configuration = ParamLang::ToIntDef(WidgetTagString(button), 0);
    if (configuration == 0) {
        app->ShowInfoMsg(QStringLiteral("Befehl nicht verfügbar!"));
        return;
    }
    if (app->TransferWorking) {
        app->ShowInfoMsg(QStringLiteral("Bitte warten Sie, bis der laufende Datentransfer abgeschlossen ist!"));
        return;
    }
    // A second tap while the switch runs starts nothing.
    if (!TryBeginCommand())
        return;
    QPointer<TDefaultMobileForm> f(&form);
    QThread* worker = QThread::create([app, configuration, f] {
        app->ChangeDB(configuration);
        // The restart touches the window: it runs on the user-interface thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [f] {
                // Released before the form is checked, so the flag does not stay set when the
                // window has closed meanwhile.
                EndCommand();
                if (f)
                    f->InitApp(127);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace ConfigList
