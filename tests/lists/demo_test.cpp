// The demo scenario on a real main form: what the technician sees on its
// screens (every start-menu icon, "Kunde anrufen" on a fault order, a
// geocoding line that says what it has instead of an empty template).
#include "formenv.h"

#include "controls/inputitemobjects.h"
#include "controls/textitemobjects.h"
#include "portal/importbuilder.h"
#include "portal/scenario.h"
#include "widgets/containers.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/simplewidgets.h"
#include "widgets/styleimages.h"

#include <QAbstractButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

namespace {

// Loads the demo scenario, turns it into the import database and boots the form from it. It
// returns a bool because QVERIFY can only be used in functions returning void, so each test wraps
// the call in its own QVERIFY. True means that the form went idle and the start menu, mask 0, is
// showing.
bool StartDemo(TFormEnv& env) {
    TScenario sc;
    if (!LoadScenario(qEnvironmentVariable("TAMBER_SOURCE_DIR") + "/scenarios/demo", sc))
        return false;
    TImportIdentity id;
    id.MDevice = 77;
    id.Tenant = 4711;
    id.DisplayName = "Tamber Demo Service";
    QString error;
    // The reason goes to the test log here, since the caller's QVERIFY would only report a false
    // result.
    if (!BuildImportDatabase(sc, id, {}, env.ImportDB(), &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    env.Form->InitApp(127);
    return env.Idle() && env.App()->Mask == 0;
}

// Jumps straight to a screen without tapping through the menus. The mask is set first, then
// SetFormByThread is called.
void Show(TFormEnv& env, int mask) {
    env.App()->Mask = mask;
    env.Form->SetFormByThread(0, false);
    QVERIFY(env.Idle());
}

// A null button fails here before mouseClick gets it, so callers can pass a lookup result
// unchecked.
void Tap(TFormEnv& env, QAbstractButton* b) {
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(env.Idle());
}

// Finds a button by its control type instead of its caption. Gives null when the screen has no
// such control or when the control is not a button.
QAbstractButton* ScreenButton(TFormEnv& env, int cType) {
    TControlObject* obj = env.App()->ControlList.Find(cType);
    return obj ? qobject_cast<QAbstractButton*>(obj->Control) : nullptr;
}

} // namespace

// Each test builds its own TFormEnv and starts the demo anew, so no test relies on the screens or
// orders another one left behind.
class DemoTest : public QObject {
    Q_OBJECT
private slots:
    void startMenuShowsEveryIcon() {
        TFormEnv env;
        QVERIFY(StartDemo(env));
        TDefaultListBox* l = env.List()->ListBox;
        int menu = 0;
        for (int i = 0; i < l->Count(); ++i) {
            auto* c = qobject_cast<TClickListBoxItem*>(l->Item(i));
            if (!c)
                continue;
            ++menu;
            // Having an image is not enough, its style name must also be a known one. The row's
            // label is printed on failure to show which entry is affected.
            QVERIFY2(c->LeftImage->HasImage() && HasStyleImage(c->LeftImage->StyleName()),
                     qPrintable(c->ClientLabel->text()));
        }
        // Without this lower bound, a list with no clickable rows would skip the checks above and
        // pass.
        QVERIFY(menu >= 7);
    }

    void faultOrderOffersTheCall() {
        TFormEnv env;
        QVERIFY(StartDemo(env));
        // The technician chooses the employee; phone calls come with it.
        Tap(env, env.Button("Mitarbeiter wählen"));
        QCOMPARE(env.App()->Mask, 130);
        auto* who = qobject_cast<TComboBoxListBoxItemObject*>(env.List()->FindItemObject("3400"));
        QVERIFY(who);
        TDefaultComboBox* combo = who->ComboBoxListBoxItem->ComboBox;
        // Two entries are needed so that the Down key below can move from index 0 to index 1.
        QVERIFY(combo->count() >= 2);
        combo->setCurrentIndex(0);
        QTest::keyClick(combo, Qt::Key_Down); // the second employee
        // Read before the tap leaves this screen. Text that is not a number would give 0, which
        // the next check rejects.
        const int chosen = who->GetValue().toInt();
        QVERIFY(chosen > 0);
        Tap(env, ScreenButton(env, 2102));
        QCOMPARE(env.App()->GetSysValue(128), QString("1"));
        QCOMPARE(env.App()->Employee.load(), chosen); // the employee is still the drop-down's choice
        env.App()->GlobalValues.Set(33, QStringLiteral("100"));
        env.Form->OpenOrCloseDBs(true);
        env.App()->StartMOrder(30001);
        env.Form->OpenOrCloseDBs(false);
        Show(env, 200);
        auto* call = qobject_cast<TClickListBoxItemObject*>(env.List()->FindItemObject("3112"));
        QVERIFY(call);
        TClickListBoxItem* item = call->ClickListBoxItem;
        // isVisibleTo asks about visibility relative to the list, so the result does not depend on
        // the window itself being shown.
        QVERIFY(item->isVisibleTo(env.List()->ListBox));
        QCOMPARE(item->ClientLabel->text(), QString("0351 4711001"));
        QCOMPARE(item->BottomLabel->text(), QString("Kunde anrufen"));
        QVERIFY(item->BottomLabel->isVisibleTo(item));
    }

    // "Datenbank an Support senden" while the mail server is down says so.
    void supportMailWithTheServerDown() {
        // Port 0 lets the system pick a free port. Closing the probe at the end of the block frees
        // it again, so a connection there is refused.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        } // nobody listens there any more
        qputenv("TAMBER_SMTP_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closedPort));
        qputenv("TAMBER_SUPPORT_MAIL", "support@tamber.test");
        // Runs on an early return from a failed check too, so later tests don't inherit the
        // variables. Declared before env, it is destroyed after it, and the settings outlast the
        // form.
        auto unset = qScopeGuard([] {
            qunsetenv("TAMBER_SMTP_HOST");
            qunsetenv("TAMBER_SUPPORT_MAIL");
        });
        TFormEnv env;
        QVERIFY(StartDemo(env));
        Tap(env, env.Button("Datenbank an Support senden"));
        // Polls for up to 20 seconds while events keep running, as the message may come after the
        // tap has returned.
        QTRY_VERIFY_WITH_TIMEOUT(env.Host.Texts().join('\n').contains("nicht an den Support gesendet"), 20000);
        // Checked only once the failure text has arrived, when the outcome is known.
        QVERIFY(!env.Host.Texts().contains("Daten an Support versendet"));
    }

    // "Zurück" and then "Weiter" on the services: the ticks and quantities are still there.
    void servicesKeepTheirTicksOverBackAndNext() {
        TFormEnv env;
        QVERIFY(StartDemo(env));
        env.App()->GlobalValues.Set(33, QStringLiteral("100"));
        env.Form->OpenOrCloseDBs(true);
        env.App()->StartMOrder(30001);
        env.Form->OpenOrCloseDBs(false);
        Show(env, 200);
        auto edit = [&](const char* key) {
            auto* e = qobject_cast<TEditListBoxItemObject*>(env.List()->FindItemObject(key));
            return e ? e->EditListBoxItem->Edit : nullptr;
        };
        QTest::keyClicks(edit("3200"), "F28");
        QTest::keyClicks(edit("3201"), "2");
        Tap(env, ScreenButton(env, 2102));
        QCOMPARE(env.App()->Mask, 210);
        // Picks the first check row that also has a quantity field, passing over check rows
        // without one.
        auto firstService = [&]() -> TCheckListBoxItem* {
            TDefaultListBox* l = env.List()->ListBox;
            for (int i = 0; i < l->Count(); ++i)
                if (auto* c = qobject_cast<TCheckListBoxItem*>(l->Item(i)); c && c->Edit)
                    return c;
            return nullptr;
        };
        TCheckListBoxItem* service = firstService();
        QVERIFY(service);
        // The click below toggles the tick, so the test must start from an unticked row.
        QVERIFY(!service->IsChecked());
        QTest::mouseClick(service->LeftArea, Qt::LeftButton, {}, QPoint(20, service->LeftArea->height() / 2));
        QVERIFY(service->IsChecked());
        // Selecting first makes the typed 3 replace the old quantity; a field holding 1 could
        // otherwise end up as 13.
        service->Edit->selectAll();
        QTest::keyClicks(service->Edit, "3");
        Tap(env, ScreenButton(env, 2001)); // Zurück
        QCOMPARE(env.App()->Mask, 200);
        Tap(env, ScreenButton(env, 2102)); // Weiter
        QCOMPARE(env.App()->Mask, 210);
        // Looked up again because the earlier pointer belongs to the first showing of the screen.
        service = firstService();
        QVERIFY(service);
        QVERIFY(service->IsChecked());
        QCOMPARE(service->Edit->text(), QString("3"));
    }

    // The test supplies no position, so the line has to show its plain sentence.
    void geocodingLineWithoutAFix() {
        TFormEnv env;
        QVERIFY(StartDemo(env));
        Show(env, 161);
        auto* line = qobject_cast<TTextListBoxItemObject*>(env.List()->FindItemObject("3001"));
        QVERIFY(line);
        QCOMPARE(line->TextListBoxItem->ClientLabel->text(), QString("Noch keine Position gemessen."));
    }
};

// The object has no parent, so deleting it is up to the caller.
QObject* NewDemoTest() {
    return new DemoTest;
}

#include "demo_test.moc"
