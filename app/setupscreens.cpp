/*
 * Builds the screens shown while the app cannot start normally and runs the commands behind their
 * items: registration, data transfer and a new set-up. One callback on the form serves both, with
 * the sign of its number telling a screen from a command. A command reads its input on the
 * user-interface thread, does the slow part on a worker thread and hands back a function that
 * reports the outcome and restarts the app through InitApp. The running-command flag of ConfigList
 * is taken before the work and given back when its result arrives, so two commands do not overlap.
 */
#include "app/setupscreens.h"

#include "app/configlist.h"
#include "app/mobileform.h"
#include "app/orderlist.h"
#include "common/datetime.h"
#include "common/zlib.h"
#include "controls/controlobject.h"
#include "controls/inputitemobjects.h"
#include "controls/listboxobject.h"
#include "core/fileops.h"
#include "core/importcheck.h"
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "net/datatransfer.h"
#include "net/httpnetclient.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlistbox.h"
#include "widgets/inputlistitems.h"
#include "common/settings.h"
#include "widgets/messagepopup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <functional>

namespace SetupScreens {

namespace {

// Runs work on a worker thread, then done on the user-interface thread; the
// command counts as running until done has run.
void RunCommand(TDefaultMobileForm& form, std::function<std::function<void(TDefaultMobileForm&)>()> work) {
    // The form may be destroyed while the worker runs; the guarded pointer then turns null and is
    // tested before use.
    QPointer<TDefaultMobileForm> f(&form);
    QThread* worker = QThread::create([work = std::move(work), f] {
        std::function<void(TDefaultMobileForm&)> done;
        // An exception must not leave the thread's function, as that would end the program. After
        // one, done stays empty, and the queued part below still ends the command.
        try {
            done = work();
        } catch (...) {
        }
        // Posted to the application object and not to the form: the flag is then given back even
        // when the form is gone, and no later command stays locked out.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [f, done] {
                // The command stops counting as running here, just before done is called, so
                // whatever done sets off finds the way free.
                ConfigList::EndCommand();
                // The wait notice gives way to what the command has to say.
                if (f && f->MessagePopup())
                    f->MessagePopup()->ReleaseHeldMsg();
                if (f && done)
                    done(*f);
            },
            Qt::QueuedConnection);
    });
    // Connected before the start, so that even a very short run is noticed. The thread object
    // belongs to the thread that created it and is deleted there.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// A transfer from a setup screen has ended: the time of the last completed one goes
// into SysData 100, where the start screen shows it (the cycle itself only keeps it
// in LastTransferInfo; a transfer scheduled by a screen stores it on its rebuild).
void StoreLastTransfer(TDefaultMobileForm& form) {
    TMAppObject* app = form.MAppObject();
    const QString info = app->GetLastTransferInfo();
    // Empty means that no transfer has completed; the time stored earlier then stays.
    if (info.isEmpty())
        return;
    // The write needs the databases open. A return between the two calls would skip the closing
    // one.
    form.OpenOrCloseDBs(true);
    app->SetSysValue(100, info);
    form.OpenOrCloseDBs(false);
}

// Gives an empty string when the list, the item or its widget is not there, as on the screens that
// have no input items.
QString EditText(TDefaultMobileForm& form, const QString& key) {
    auto* list = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    auto* edit = list ? qobject_cast<TEditListBoxItemObject*>(list->FindItemObject(key)) : nullptr;
    return edit && edit->EditListBoxItem ? edit->EditListBoxItem->Edit->text() : QString();
}

// What a failed request to the portal says to the technician (German; the
// client's own text follows for the support).
QString PortalFailure(bool configured, bool answered, int status, const QString& error) {
    // The order of the tests matters: without an address nothing can have been answered, and the
    // status means something once there was an answer. With status 0 and the error "timeout" the
    // text ends in "(timeout)"; with status 403 it names the 403 and leaves the error text out.
    if (!configured)
        return QStringLiteral("Es ist kein Portal eingerichtet (TAMBER_PORTAL_URL).");
    if (!answered)
        return error.isEmpty() ? QStringLiteral("Das Portal ist nicht erreichbar.")
                               : QStringLiteral("Das Portal ist nicht erreichbar (%1).").arg(error);
    return QStringLiteral("Das Portal hat die Anfrage abgelehnt (Status %1).").arg(status);
}

// Name and company typed on the registration screen, kept over the restart
// that follows a registration that did not go out.
const char* const kPendingInput = "tamberRegistrationInput";

// Kept as a property of the form, which outlives the controls of a single screen; BuildSetupScreen
// takes it out again.
void KeepRegistrationInput(TDefaultMobileForm& form, const QString& name, const QString& company) {
    form.setProperty(kPendingInput, QStringList{name, company});
}

void SetEditText(TDefaultMobileForm& form, const QString& key, const QString& text) {
    auto* list = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    auto* edit = list ? qobject_cast<TEditListBoxItemObject*>(list->FindItemObject(key)) : nullptr;
    if (edit && edit->EditListBoxItem)
        edit->EditListBoxItem->Edit->setText(text);
}

// Parameters and parent are set before SetControlProperties is called. The parent is looked up by
// its number, so the callers add it ahead of its children; parent 0 puts the control on the form's
// background. A number without a control object is skipped.
void AddSetupControl(TDefaultMobileForm& form, int cType, int parentCType, const QStringList& params) {
    TControlObject* obj = form.GetControlObject(cType, parentCType);
    if (!obj)
        return;
    obj->SetParams(params);
    if (parentCType > 0)
        obj->SetParentControl(form.GetControlObject(parentCType, 0));
    else if (obj->Control)
        obj->Control->setParent(form.FormBackground());
    obj->SetControlProperties(nullptr, QString());
}

} // namespace

QString ProgramTitle() {
    return QStringLiteral("Tamber Mobile");
}

QString NoticeLine() {
    return QStringLiteral("Außendienst-Client für das Tamber-Portal");
}

QString RegistrationIniFile() {
    // A setting of blanks counts as not set; the fallback is a bare file name without a folder.
    const QString v = TamberSetting("TAMBER_REGISTRATION_INI").trimmed();
    return v.isEmpty() ? QStringLiteral("registration.ini") : v;
}

// Type 1 is a failed start, 2 a device without registration, 3 a registration requested but not
// yet completed; other types, such as 4, mean missing data. Type 3 shares its title with the last
// group and differs in SetupMessage.
QString SetupTitle(int type) {
    switch (type) {
    case 1:
        return QStringLiteral("Fehler bei Initialisierung!");
    case 2:
        return QStringLiteral("Registrierung erforderlich!");
    default:
        return QStringLiteral("Datentransfer erforderlich!");
    }
}

QString SetupMessage(int type) {
    switch (type) {
    case 1:
        return QStringLiteral("Bei der Initialisierung trat ein Fehler auf. Versuchen Sie eine Neuinbetriebnahme!");
    case 2:
        return QStringLiteral("Zur Produktiv-Nutzung dieser App ist eine Registrierung des Mobilgerätes "
                              "erforderlich. Geben Sie dazu Ihren Namen und Ihre Firma ein!");
    case 3:
        return QStringLiteral("Die Registrierungsanforderung ist eingegangen. Sobald Sie eine Information über den "
                              "Abschluss der Registrierung erhalten haben, führen Sie einen Datentransfer durch!");
    default:
        return QStringLiteral("Es sind noch nicht alle erforderlichen Daten zum Start der App verfügbar. Führen Sie "
                              "(evtl. mehrfach) den Datentransfer durch!");
    }
}

// The layout comes from the parameters below and not from stored screen definitions, so it does
// not depend on imported data. The one stored value used is the heading, with the program title in
// its place when empty.
void BuildSetupScreen(TDefaultMobileForm& form, int type) {
    TMAppObject* app = form.MAppObject();
    if (!app)
        return;
    form.HideControls(true);
    const QString title = SetupTitle(type);
    QString head = app->GetSysValue(4);
    if (head.isEmpty())
        head = ProgramTitle();
    // The nesting is 100, then 200, which holds the two bars 300 and 301 and the list 2900; the
    // items from 3000 on go into that list.
    AddSetupControl(form, 100, 0, {"Align=Client"});
    AddSetupControl(form, 200, 100, {});
    AddSetupControl(form, 300, 200, {"Align=MostTop", "Height=48", "Color=135,206,250"});
    AddSetupControl(
        form, 1000, 300,
        {"Align=Client", "TextAlign=Center", "VertTextAlign=Center", "FontSize=16", "FontStyle=bold", "Text=" + head});
    AddSetupControl(form, 301, 200, {"Align=MostBottom", "Height=48", "Color=255,215,0"});
    AddSetupControl(form, 1001, 301,
                    {"Align=Client", "TextAlign=Center", "VertTextAlign=Center", "FontSize=14", "FontColor=24320",
                     "Text=" + ProgramTitle() + " Version #Version#\\r\\n" + NoticeLine()});
    AddSetupControl(form, 2900, 200, {"Align=Client"});
    AddSetupControl(form, 3000, 2900,
                    {"TextAlign=Center", "Color=255,255,224", "FontColor=65,105,225", "Text=" + title});
    AddSetupControl(form, 3001, 2900, {"Color=127,255,212", "Text=" + SetupMessage(type)});
    if (type == 2) {
        AddSetupControl(form, 3200, 2900,
                        {"Color=240,255,255", "LabelText=Name, Vorname:", "EditText=-", "EditFontSize=20"});
        AddSetupControl(form, 3201, 2900, {"Color=240,255,255", "LabelText=Firma:", "EditText=-", "EditFontSize=20"});
        // The number of a command item is what RunSetupCommand switches on; a new item needs a
        // case there and a place in its range check.
        AddSetupControl(form, 3196, 2900, {"Color=230,230,250", "Text=Mobilgerät registrieren", "Image=task"});
        AddSetupControl(form, 3193, 2900, {"Color=240,255,255", "Text=Mobilgerät bereits registriert", "Image=ok"});
    }
    // The same caption stands on two different commands: 3196 fetches the import file directly for
    // a device waiting for its registration, 3197 runs the app's own cycle of saving, transferring
    // and importing.
    if (type == 3)
        AddSetupControl(form, 3196, 2900, {"Color=240,255,255", "Text=Datentransfer", "Image=refresh"});
    if (type == 4)
        AddSetupControl(form, 3197, 2900, {"Color=240,255,255", "Text=Datentransfer", "Image=refresh"});
    if (type != 2)
        AddSetupControl(form, 3195, 2900, {"Color=240,255,255", "Text=Neuinbetriebnahme", "Image=dbcheck"});
    AddSetupControl(form, 3100, 2900, {"Text=Programm beenden", "Image=home"});
    // A registration that did not go out gives back what was typed.
    const QStringList pending = form.property(kPendingInput).toStringList();
    // Cleared on every build whatever the type, so the input is given back once at most and does
    // not turn up on a later screen.
    form.setProperty(kPendingInput, QVariant());
    if (type == 2 && pending.size() == 2) {
        // Possible from here on, since the two input items have to exist before their text can be
        // set.
        SetEditText(form, QStringLiteral("3200"), pending[0]);
        SetEditText(form, QStringLiteral("3201"), pending[1]);
    }
}

bool IsImportDatabaseFor(const QString& file, int expectedDevice, const QString& deviceNr) {
    if (!QFileInfo(file).isFile())
        return false;
    // A connection of its own, apart from the app's import database, because this runs on the
    // worker thread while the file is still on trial.
    TMobileDB db(file);
    if (!db.Connect())
        return false;
    // The same rules as for every later import: built for this device, with a start screen.
    const bool ok = db.SQLSelectCount(QStringLiteral("SysData"), QString()) > 0 &&
                    ImportCheck::IsForDevice(db, expectedDevice, deviceNr) && ImportCheck::HasStartScreen(db);
    // Closed before the result is returned: the caller may move or delete the file next.
    db.Disconnect();
    return ok;
}

// True means that the command was started, not that it succeeded; the outcome comes later through
// done. False means that the number is no command or that another command is running.
bool RunSetupCommand(TDefaultMobileForm& form, int cType) {
    TMAppObject* app = form.MAppObject();
    if (!app || cType < 3193 || cType > 3197 || cType == 3194)
        return false;
    // A double tap does not start two commands.
    if (!ConfigList::TryBeginCommand())
        return false;
    int c = cType;
    form.OpenOrCloseDBs(true);
    // "Already registered" is the download of 3196 with a mark set first. The "-" has to be
    // written before SysData 102 is read below: it makes registered true, so data is fetched and
    // no registration request is sent.
    if (c == 3193) {
        app->SetSysValue(102, QStringLiteral("-"));
        c = 3196;
    }
    // What the worker needs is read here, on the user-interface thread.
    const QString deviceNr = app->GetSysValue(101);
    const int knownDevice = app->MDevice.load();
    const bool registered = !app->GetSysValue(102).isEmpty();
    const QString name = EditText(form, QStringLiteral("3200"));
    const QString company = EditText(form, QStringLiteral("3201"));
    const QString importFile = app->DBDataPath + QStringLiteral("import.sdb");
    // The download gets a file of its own beside the import file, so a transfer that breaks off or
    // brings wrong data leaves the present import untouched.
    const QString download = app->DBDataPath + QStringLiteral("import.download.sdb");
    form.OpenOrCloseDBs(false);
    // Shown for as long as the command runs (a request to an unreachable portal can
    // take a minute), then followed by its outcome.
    // Posted like every message, so it is placed once the tap has been handled.
    QMetaObject::invokeMethod(
        &form,
        [f = QPointer<TDefaultMobileForm>(&form)] {
            if (!f || !f->MessagePopup())
                return;
            f->MessagePopup()->raise();
            f->MessagePopup()->SetDuration(3);
            // Held until RunCommand releases it. This call is queued before the worker starts, so
            // it comes ahead of that release.
            f->MessagePopup()->HoldMsg(QStringLiteral("Bitte warten..."));
        },
        Qt::QueuedConnection);

    using TDone = std::function<void(TDefaultMobileForm&)>;
    auto restart = [](int mode) { return TDone([mode](TDefaultMobileForm& f) { f.InitApp(mode); }); };
    switch (c) {
    case 3195:
        RunCommand(form, [app, restart] {
            // Saving and sending come before ChangeDB, so the support gets the state from before
            // the change. A failed send does not stop the new set-up; it just shows no message.
            app->DataSave(false, false);
            if (app->SendDBToSupport(QStringLiteral("*.sdb")))
                app->ShowInfoMsg(QStringLiteral("Daten an Support versendet"));
            app->ChangeDB(-1);
            return restart(127);
        });
        break;
    case 3196:
        // Captured by value, because RunSetupCommand has returned before the work ends and
        // references to its locals would dangle.
        RunCommand(form, [=] {
            // Without a device number no request is made. The message and the restart still go
            // through done, to run on the user-interface thread.
            if (deviceNr.isEmpty()) {
                return TDone([=](TDefaultMobileForm& f) {
                    if (!registered)
                        KeepRegistrationInput(f, name, company);
                    f.MAppObject()->ShowErrorMsg(QStringLiteral("Das Gerät hat noch keine Gerätenummer. Versuchen "
                                                                "Sie eine Neuinbetriebnahme!"));
                    f.InitApp(127);
                });
            }
            TDataTransfer t;
            t.IniFile = RegistrationIniFile();
            t.AConfiguration = deviceNr;
            if (registered) {
                // A file left by an earlier attempt must go first, or the check below could take
                // it for the new download.
                QFile::remove(download);
                t.ImportFile = download;
                const bool downloaded = t.DownloadImportData();
                const bool valid = downloaded && IsImportDatabaseFor(download, knownDevice, deviceNr);
                // No client counts as status 0, which PortalFailure treats as not answered.
                const int status = t.HTTPClient ? t.HTTPClient->GetResponseCode() : 0;
                // Put together even after a success, because the transfer object ends with this
                // function and done can carry along just the finished text.
                const QString failure = PortalFailure(!t.WebToolsURL.isEmpty(), status > 0, status, t.ErrorMsg());
                return TDone([=](TDefaultMobileForm& f) {
                    TMAppObject* a = f.MAppObject();
                    if (valid) {
                        // Taken over only as a whole and only while no connection holds it.
                        a->DB1->Disconnect();
                        // The time of the transfer is set after the move has worked, so a failed
                        // takeover does not show as a completed transfer.
                        if (MoveFileReplacing(download, importFile)) {
                            a->SetLastTransferInfo(FormatGermanDateTime(NowDays(), false));
                            StoreLastTransfer(f);
                        } else {
                            a->ShowErrorMsg(QStringLiteral("Die Daten konnten nicht übernommen werden!"));
                        }
                    } else {
                        QFile::remove(download);
                        // A file that arrived but failed the check has its own message. Otherwise
                        // the status decides: 404 gives the portal's refusal with that number,
                        // while 200 without a completed download restarts with no message.
                        if (downloaded)
                            a->ShowErrorMsg(
                                QStringLiteral("Die empfangenen Daten sind für dieses Gerät nicht gültig!"));
                        else if (status != 200)
                            a->ShowErrorMsg(QStringLiteral("Die Daten konnten nicht geladen werden! ") + failure);
                    }
                    f.InitApp(127);
                });
            }
            // Both values go in with one call, so a "%2" typed as part of the name stays as it is.
            // "Muster" and "Bau" become "Muster (Bau)".
            t.AName = QStringLiteral("%1 (%2)").arg(name, company);
            const bool sent = t.RegisterMDevice();
            const int status = t.HTTPClient ? t.HTTPClient->GetResponseCode() : 0;
            const QString failure = PortalFailure(!t.WebToolsURL.isEmpty(), status > 0, status, t.ErrorMsg());
            return TDone([=](TDefaultMobileForm& f) {
                TMAppObject* a = f.MAppObject();
                f.OpenOrCloseDBs(true);
                // SysData 102 is what makes registered true on the next run, so it is filled after
                // the request has gone out; after a failed send the next tap sends the request
                // again.
                if (sent) {
                    a->SetSysValue(102, name);
                    a->SetSysValue(103, company);
                }
                // Outside the condition, so that the databases are closed on both paths.
                f.OpenOrCloseDBs(false);
                if (!sent) {
                    // Nothing changed: the screen comes back with what was typed, and says why.
                    KeepRegistrationInput(f, name, company);
                    a->ShowErrorMsg(QStringLiteral("Die Registrierungsanforderung konnte nicht gesendet werden! ") +
                                    failure);
                }
                f.InitApp(127);
            });
        });
        break;
    case 3197:
        RunCommand(form, [app] {
            // Transfer and import depend on a successful save. The restart follows either way, and
            // StoreLastTransfer writes nothing when there is no completed transfer to report.
            if (app->DataSave(false, true)) {
                app->DataTransfer(false);
                app->ExecImportData();
            }
            return TDone([](TDefaultMobileForm& f) {
                StoreLastTransfer(f);
                f.InitApp(2047);
            });
        });
        break;
    default:
        // Gives back the flag taken above; without this, a number that passes the range check but
        // has no case would block every later command.
        ConfigList::EndCommand();
        return false;
    }
    return true;
}

void InstallBuiltInScreens(TDefaultMobileForm& form) {
    // Comes first, since the builders set below work on list objects such as 2900.
    RegisterListControlClasses();
    // Type 2 builds the registration screen, -3196 runs command 3196. Zero also goes to
    // RunSetupCommand, which turns it away; its result is not used here.
    form.SetSetupScreenBuilder([](TDefaultMobileForm& f, int type) {
        if (type > 0)
            BuildSetupScreen(f, type);
        else
            RunSetupCommand(f, -type);
    });
    form.SetListScreenBuilder(120, [](TDefaultMobileForm& f) { OrderList::BuildOrderBrowser(f); });
    form.SetListScreenBuilder(170, [](TDefaultMobileForm& f) { ConfigList::BuildConfigurationList(f); });
}

} // namespace SetupScreens
