// The setup screens and their commands against the reference portal running
// in-process on 127.0.0.1: registration, the download after approval, the
// "already registered" path, refused requests and downloads that are not
// databases for this device.
#include "formenv.h"

#include "app/transferstatus.h"

#include "app/configlist.h"
#include "app/setupscreens.h"
#include "controls/inputitemobjects.h"
#include "controls/textitemobjects.h"
#include "portal/portalserver.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/messagepopup.h"

#include <QAbstractButton>
#include <thread>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

namespace {

// The CTypes of the items of list 2900 in list order.
QStringList ItemCTypes(TFormEnv& env) {
    QStringList out;
    // The keys are the CTypes as text. Keeping the list order lets a comparison catch a misplaced
    // item as well as a missing one.
    for (const auto& e : env.List()->ItemControlObjects)
        out << e.Key;
    return out;
}

// Item 3000 carries the title of the setup screens. A screen without it, such as a start screen
// from AddStartScreen, gives an empty string, so a comparison with a setup title fails cleanly.
QString Title(TFormEnv& env) {
    auto* t = qobject_cast<TTextListBoxItemObject*>(env.List()->FindItemObject("3000"));
    return t ? t->TextListBoxItem->ClientLabel->text() : QString();
}

// A start screen (application 0, mask 0) with a list of `items` entries; with
// selfParent the list names itself as its parent.
void AddStartScreen(TImportFixture& fx, int items, bool selfParent = false) {
    // The list takes position 1 and the entries follow from 2, with CTypes from 3101 upwards:
    // seven items give 3101 to 3107. With 0 items the list itself is still written, just without
    // entries.
    TDefinitionRow list;
    list.Position = 1;
    list.CType = 2900;
    list.Params = {"Align=Client"};
    // 2900 is the list's own CType, so the parent it waits for is itself and it can never be
    // placed on the screen.
    if (selfParent)
        list.Params << "Parent=2900";
    fx.AddDefinition(list);
    for (int i = 0; i < items; ++i) {
        TDefinitionRow item;
        item.Position = 2 + i;
        item.CType = 3101 + i;
        item.Params = {"Parent=2900", QString("Text=Eintrag %1").arg(i + 1)};
        fx.AddDefinition(item);
    }
}

// Sets the text directly, without key events. If the field is missing, QVERIFY leaves the helper
// before the pointer is used and marks the test as failed, but the caller continues.
void SetEdit(TFormEnv& env, const QString& key, const QString& text) {
    auto* e = qobject_cast<TEditListBoxItemObject*>(env.List()->FindItemObject(key));
    QVERIFY(e);
    e->EditListBoxItem->Edit->setText(text);
}

// Runs the reference portal for the life of one test. Tests declare it before TFormEnv: the
// address is then set when the form starts, and the form is destroyed before the server stops.
struct TPortal {
    // Declared before Server, so it is destroyed after it: the server is gone before its data
    // directory is removed.
    QTemporaryDir Dir;
    std::unique_ptr<TPortalServer> Server;
    TPortal() {
        TPortalOptions o;
        o.DataDir = Dir.filePath("portal");
        // The scenario is found through TAMBER_SOURCE_DIR. If that variable is not set, the path
        // shrinks to "/scenarios/demo" and points outside the source tree.
        o.ScenarioDir = qEnvironmentVariable("TAMBER_SOURCE_DIR") + "/scenarios/demo";
        o.LogToStderr = false;
        Server = std::make_unique<TPortalServer>(o);
        QString error;
        if (!Server->start(&error))
            qWarning("portal did not start: %s", qPrintable(error));
        // The port is known only after the start, so the address can be published no earlier than
        // here.
        qputenv("TAMBER_PORTAL_URL", Server->baseUrl().toUtf8());
    }
    ~TPortal() {
        Server->stop();
        // The variable belongs to the whole process. Left set, it would point later tests to a
        // server that has stopped.
        qunsetenv("TAMBER_PORTAL_URL");
    }
};

// Device number texts that the import check compares with SysData 101 of a candidate file. The
// first is passed as this device's own, the second appears only in imports built for another
// device.
const QString kOwnNr = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QString kOtherNr = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

} // namespace

// Most tests follow one path: InitApp(127) on an empty device shows the registration screen,
// RunSetupCommand starts a command by its item number, and Idle waits for its end. The result is
// then read from SysData, the files and the title. Every command shares one running slot, so a
// second one started before Idle is refused.
class SetupTest : public QObject {
    Q_OBJECT
private slots:
    void screensByType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("items");
        // Item 3196 appears on the registration screen and on the waiting screen: on the first it
        // sends the request, on the second it asks for the data.
        QTest::newRow("1 error") << 1 << QStringList{"3000", "3001", "3195", "3100"};
        QTest::newRow("2 registration") << 2 << QStringList{"3000", "3001", "3200", "3201", "3196", "3193", "3100"};
        QTest::newRow("3 waiting") << 3 << QStringList{"3000", "3001", "3196", "3195", "3100"};
        QTest::newRow("4 incomplete") << 4 << QStringList{"3000", "3001", "3197", "3195", "3100"};
    }
    void screensByType() {
        QFETCH(int, type);
        QFETCH(QStringList, items);
        TFormEnv env;
        // The screen is built directly, without an import or a portal, so the footer and header
        // can use nothing but the program's own values.
        SetupScreens::BuildSetupScreen(*env.Form, type);
        QCOMPARE(ItemCTypes(env), items);
        QCOMPARE(Title(env), SetupScreens::SetupTitle(type));
        auto* head = qobject_cast<TDefaultLabel*>(env.Form->GetControlObject(1000, 0)->Control.data());
        QCOMPARE(head->text(), SetupScreens::ProgramTitle()); // SysData 4 is empty
        auto* foot = qobject_cast<TDefaultLabel*>(env.Form->GetControlObject(1001, 0)->Control.data());
        QVERIFY(foot->text().contains(" Version " + env.App()->Version + "\r\n"));
        if (type == 2) {
            auto* name = qobject_cast<TEditListBoxItemObject*>(env.List()->FindItemObject("3200"));
            QCOMPARE(name->EditListBoxItem->Edit->text(), QString()); // EditText "-" shows nothing
        }
    }

    void newDeviceRegistersAndDownloads() {
        TPortal portal;
        TFormEnv env;
        // No import has been stored, so the start leads to the registration screen, type 2.
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QCOMPARE(Title(env), SetupScreens::SetupTitle(2));
        SetEdit(env, "3200", "Erika Muster");
        SetEdit(env, "3201", "Muster GmbH");
        // The return value tells whether the command was started, not whether it succeeded. The
        // second call has to come before Idle: afterwards the first command would be over and the
        // call would be accepted.
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        QVERIFY(!SetupScreens::RunSetupCommand(*env.Form, 3196)); // a double tap starts nothing
        QVERIFY(env.Idle());
        // SysData 101 holds the number under which the device enrolled; the portal must know the
        // same one. Name and company are in SysData 102 and 103 once the request has been
        // accepted.
        const QString guid = env.App()->GetSysValue(101);
        const auto device = portal.Server->state().FindDevice(guid);
        QVERIFY(device);
        QCOMPARE(device->Name, QString("Erika Muster"));
        QCOMPARE(device->Company, QString("Muster GmbH"));
        QCOMPARE(env.App()->GetSysValue(102), QString("Erika Muster"));
        QCOMPARE(env.App()->GetSysValue(103), QString("Muster GmbH"));
        QCOMPARE(Title(env), SetupScreens::SetupTitle(3));

        // Not approved yet: nothing arrives, the screen stays.
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        // The command was started and ended without data. The missing import file and the
        // unchanged title together show that a device still waiting for approval is left as it
        // was.
        QVERIFY(env.Idle());
        QVERIFY(!QFile::exists(env.ImportDB()));
        QCOMPARE(Title(env), SetupScreens::SetupTitle(3));

        // Approved: the user taps "Datentransfer"; the data arrive and the start screen
        // tells when.
        QVERIFY(portal.Server->state().Approve(guid, 4711));
        QAbstractButton* transfer = env.Button("Datentransfer");
        QVERIFY(transfer);
        // This time the command is reached through a real mouse click, which also covers the
        // connection from the button to the command.
        QTest::mouseClick(transfer, Qt::LeftButton);
        QVERIFY(env.Idle());
        QVERIFY(QFile::exists(env.ImportDB()));
        // The download uses a file name of its own, and nothing may be left under it once the
        // import has been taken over.
        QVERIFY(!QFile::exists(env.App()->DBDataPath + "import.download.sdb"));
        QCOMPARE(env.App()->MDevice.load(), int(device->MDevice));
        // The start screen may lack item 3000 altogether or use it for its own text. Both are fine
        // as long as the waiting title is gone.
        QVERIFY(env.List()->FindItemObject("3000") == nullptr || Title(env) != SetupScreens::SetupTitle(3));
        // The time of the transfer is kept as text in SysData 100. The format check makes sure it
        // is a real date and time; the footer must then repeat exactly this text.
        const QString when = env.App()->GetSysValue(100);
        QVERIFY(QDateTime::fromString(when, "dd.MM.yyyy hh:mm").isValid());
        QCOMPARE(when, env.App()->GetLastTransferInfo());
        auto* footer = qobject_cast<TDefaultLabel*>(env.Form->GetControlObject(1001, 0)->Control.data());
        QVERIFY(footer);
        QCOMPARE(footer->text(), "Letzter Datentransfer: " + when);
    }

    // A transfer reports from its own thread; the strip over the title bar shows the
    // stage with a bar over the whole cycle, then the result.
    void transferStrip() {
        TFormEnv env;
        env.Start(TImportFixture());
        TTransferStatus* strip = env.Form->TransferStatus();
        QVERIFY(!strip->isVisible());
        // Done counts finished stages, while Item is the file being sent right now. Item 3 of 12
        // therefore means that two files are complete.
        TTransferProgress p;
        p.Stage = "Sende Foto 3 von 12";
        p.Done = 2;
        p.Total = 4;
        p.Item = 3;
        p.Items = 12;
        // The main thread is blocked in join, so ShowTransferProgress has to return without
        // waiting for it. The strip changes later, when the event loop runs, which is why the next
        // line uses QTRY_COMPARE instead of QCOMPARE.
        std::thread([&] { env.Form->ShowTransferProgress(p); }).join();
        QTRY_COMPARE(strip->StageText(), QString("Sende Foto 3 von 12"));
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(strip->width(), env.Form->FormBackground()->width());
        QCOMPARE(strip->BarMaximum(), 400);
        // Each stage is worth 100 steps, so four stages give 400. Two finished stages make 200,
        // and two of twelve files add 200 / 12, cut down to 16: together 216.
        QCOMPARE(strip->BarValue(), 216); // stage 2 of 4 and 2 of 12 files in it
        TTransferProgress done;
        // A finished report replaces the stage text with the result, even when Ok is false. The
        // user then reads what was not sent instead of a stage that has ended.
        done.Finished = true;
        done.Ok = false;
        done.Result = "1 Datei nicht gesendet (keine Verbindung). Die Daten sind sicher auf dem Gerät.";
        std::thread([&] { env.Form->ShowTransferProgress(done); }).join();
        QTRY_COMPARE(strip->ResultText(), done.Result);
        QCOMPARE(strip->StageText(), done.Result);
    }

    void refusedRegistrationKeepsNothing() {
        TPortal portal;
        TPortalFault fault;
        fault.Status = 500;
        // The fault must be in place before the command runs. It affects the enrolment exchange,
        // so the request reaches the portal and is answered with status 500.
        portal.Server->setFault(TPortalExchange::Enrol, fault);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        SetEdit(env, "3200", "Erika Muster");
        // True although the portal will refuse: the refusal arrives while the command is running
        // and shows up in the messages, not in this return value.
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        QVERIFY(env.Idle());
        // The name was typed but not accepted, so it must not be stored. A stored name would make
        // the device look registered while the portal does not know it.
        QVERIFY(env.App()->GetSysValue(102).isEmpty());
        QVERIFY(env.App()->GetSysValue(103).isEmpty());
        QVERIFY2(env.Host.Texts().join('\n').contains(
                     "Die Registrierungsanforderung konnte nicht gesendet werden! Das Portal hat die Anfrage "
                     "abgelehnt (Status 500)."),
                 qPrintable(env.Host.Texts().join('\n')));
        QCOMPARE(Title(env), SetupScreens::SetupTitle(2));
    }

    // No network: the technician's name and company stay on the screen, and it says what failed.
    void registrationWithoutNetworkKeepsTheInput() {
        quint16 closedPort = 0;
        {
            // Listening on port 0 lets the system pick a free port. The probe closes at the end of
            // the block, so a connection to that port is refused at once instead of running into a
            // timeout.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        qputenv("TAMBER_PORTAL_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort) + "/");
        // Runs on every way out, including an early return from a failed QVERIFY. It is declared
        // before env and thus runs after the form has been destroyed.
        auto unset = qScopeGuard([] { qunsetenv("TAMBER_PORTAL_URL"); });
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        // Looks the field up again on each call. If the screen is rebuilt in between, a pointer
        // kept from before the command could refer to a deleted widget.
        auto edit = [&](const char* key) {
            auto* e = qobject_cast<TEditListBoxItemObject*>(env.List()->FindItemObject(key));
            return e ? e->EditListBoxItem->Edit : nullptr;
        };
        // Key events are used instead of setText, so the text arrives as it would from a user
        // typing it.
        QTest::keyClicks(edit("3200"), "Erika Muster");
        QTest::keyClicks(edit("3201"), "Muster GmbH");
        QAbstractButton* reg = env.Button("Mobilgerät registrieren");
        QVERIFY(reg);
        QTest::mouseClick(reg, Qt::LeftButton);
        TMessagePopup* popup = env.Form->MessagePopup();
        // The wait notice has to be caught while the command is still running, so this comes
        // before Idle.
        QTRY_COMPARE(popup->CurrentText(), QString("Bitte warten..."));
        QVERIFY(env.Idle());
        QVERIFY(!popup->IsHolding()); // the command is over: the notice gives way
        // The result replaces the notice only after the popup's own timing, so the check polls for
        // up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(popup->CurrentText().startsWith("Die Registrierungsanforderung"), 10000);
        QCOMPARE(Title(env), SetupScreens::SetupTitle(2));
        QCOMPARE(edit("3200")->text(), QString("Erika Muster"));
        QCOMPARE(edit("3201")->text(), QString("Muster GmbH"));
        QVERIFY(env.App()->GetSysValue(102).isEmpty());
        const QString said = env.Host.Texts().join('\n');
        QVERIFY2(said.contains("Die Registrierungsanforderung konnte nicht gesendet werden! Das Portal ist nicht "
                               "erreichbar"),
                 qPrintable(said));
        // The wait notice is followed by the result, not left as the last word.
        QCOMPARE(env.Host.Texts().last().left(20), QString("Die Registrierungsan"));
    }

    void alreadyRegisteredDownloadsAtOnce() {
        TPortal portal;
        // TPortal starts without automatic approval. It is needed here because one command enrols
        // the device and fetches the data, with no step in between for approving it.
        portal.Server->setAutoApprove(true);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3193));
        QVERIFY(env.Idle());
        // This path takes no name from the form and stores "-" instead. The registration screen
        // shows "-" as an empty field, as screensByType checks.
        QCOMPARE(env.App()->GetSysValue(102), QString("-"));
        QVERIFY(QFile::exists(env.ImportDB()));
        QVERIFY(env.App()->MDevice.load() > 0);
    }

    void brokenDownloadIsNotTakenOver() {
        TPortal portal;
        portal.Server->setAutoApprove(true);
        TPortalFault fault;
        // Enrolment succeeds and only the import exchange is cut short, so the failure comes after
        // the file has begun to arrive.
        fault.Body = TFaultBody::Truncated;
        portal.Server->setFault(TPortalExchange::Import, fault);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3193));
        QVERIFY(env.Idle());
        // Neither name may exist afterwards: an import file would be used at the next start, and a
        // leftover partial download would serve nothing.
        QVERIFY(!QFile::exists(env.ImportDB()));
        QVERIFY(!QFile::exists(env.App()->DBDataPath + "import.download.sdb"));
    }

    void importDatabaseCheck_data() {
        // kind: "device N" (SysData 1), optionally "for GUID" (the device number text the
        // import names), optionally "items K" (list items of the start screen, default 7).
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("valid");
        // An expected number of 0 means that the device does not know its number yet, so 77 is
        // accepted. With 77 expected, 78 is refused.
        QTest::newRow("device unknown yet") << "device 77" << 0 << true;
        QTest::newRow("this device") << "device 77" << 77 << true;
        QTest::newRow("another device") << "device 78" << 77 << false;
        QTest::newRow("no device number") << "no device" << 0 << false;
        QTest::newRow("not a database") << "garbage" << 0 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
        // A start screen needs at least seven entries: the default of 7 passes and 6 fails,
        // whether or not the device already knows its number.
        QTest::newRow("first start, start screen of 6 items") << "device 77 items 6" << 0 << false;
        QTest::newRow("registered, start screen of 6 items") << "device 77 items 6" << 77 << false;
        QTest::newRow("first start, no definitions") << "device 77 items 0" << 0 << false;
        QTest::newRow("first start, start list is its own parent") << "device 77 loop" << 0 << false;
        QTest::newRow("first start, built for this device") << "device 77 for " + kOwnNr << 0 << true;
        QTest::newRow("first start, built for another device") << "device 100077 for " + kOtherNr << 0 << false;
        // The number 77 matches, but the import names another device in SysData 101. That alone is
        // enough to refuse it.
        QTest::newRow("registered, built for another device") << "device 77 for " + kOtherNr << 77 << false;
    }
    void importDatabaseCheck() {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString file = dir.filePath("candidate.sdb");
        // The words are read by position: "device 77 items 6" has "items" at index 2, so the count
        // is taken from index 3.
        const QStringList words = kind.split(' ');
        if (words.first() == "device" || kind == "no device") {
            TImportFixture fx;
            // For "no device" SysData 1 is left out while the start screen is complete, so the
            // missing number is the only reason to refuse the file.
            if (kind != "no device")
                fx.SetSysValue(1, words.at(1));
            const qsizetype forAt = words.indexOf("for");
            // indexOf gives -1 when the word is absent. Index 0 belongs to "device" or "no", so a
            // test for greater than 0 covers both cases.
            if (forAt > 0)
                fx.SetSysValue(101, words.at(forAt + 1));
            const qsizetype itemsAt = words.indexOf("items");
            AddStartScreen(fx, itemsAt > 0 ? words.at(itemsAt + 1).toInt() : 7, words.contains("loop"));
            QVERIFY(fx.Build(file));
        } else if (kind == "garbage") {
            // The file exists and is not empty, but its content is not a database. For "missing"
            // neither branch runs, so the check gets a path without a file.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        QCOMPARE(SetupScreens::IsImportDatabaseFor(file, expected, kOwnNr), valid);
    }

    // An import whose start screen cannot be built leads to the setup screen that
    // fetches a new one, never to an empty window; a complete one to the start screen.
    void importWithoutStartScreen_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("selfParent");
        QTest::addColumn<QString>("title");
        QTest::newRow("6 items") << 6 << false << SetupScreens::SetupTitle(4);
        QTest::newRow("no definitions") << 0 << false << SetupScreens::SetupTitle(4);
        QTest::newRow("list is its own parent") << 7 << true << SetupScreens::SetupTitle(4);
        // The counterpart to the other rows: a complete start screen must open, recognised by the
        // caption of its first entry.
        QTest::newRow("7 items") << 7 << false << QString("Eintrag 1");
    }
    void importWithoutStartScreen() {
        QFETCH(int, items);
        QFETCH(bool, selfParent);
        QFETCH(QString, title);
        TFormEnv env;
        TImportFixture fx;
        fx.SetSysValue(1, "77");
        fx.SetSysValue(5, "4711");
        AddStartScreen(fx, items, selfParent);
        env.Start(fx);
        // Reads the first caption instead of Title, because the start screen has no item 3000.
        // value(0) returns an empty string for an empty list, so an empty window fails the
        // comparison rather than stopping the program.
        QCOMPARE(env.Captions().value(0), title);
        if (title == SetupScreens::SetupTitle(4)) {
            // This is the type 4 screen from screensByType, reached here by a real start instead
            // of a direct build.
            QCOMPARE(ItemCTypes(env), (QStringList{"3000", "3001", "3197", "3195", "3100"}));
            // The device keeps its way out: "Datentransfer" is a real item of the screen.
            auto* transfer = qobject_cast<TClickListBoxItemObject*>(env.List()->FindItemObject("3197"));
            QVERIFY(transfer && transfer->Control->isVisibleTo(env.Form->FormBackground()));
        }
    }

    // The portal's wait before every screen operation (SysData 46) is kept in bounds.
    void threadWaitTimeClamped_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("wait");
        // The limits are 0 and 5000 milliseconds. 999999999 ms would hold up each screen operation
        // for about 11.6 days and is cut to 5000; -40 is raised to 0; 250 lies between them and is
        // kept.
        QTest::newRow("default") << "" << 20;
        QTest::newRow("as given") << "250" << 250;
        QTest::newRow("11.6 days") << "999999999" << 5000;
        QTest::newRow("negative") << "-40" << 0;
    }
    void threadWaitTimeClamped() {
        QFETCH(QString, value);
        QFETCH(int, wait);
        TFormEnv env;
        TImportFixture fx;
        fx.SetSysValue(1, "77");
        fx.SetSysValue(5, "4711");
        // An empty value stands for an import without SysData 46, which must give the default of
        // 20.
        if (!value.isEmpty())
            fx.SetSysValue(46, value);
        // Seven entries make the import complete, so the form starts normally and does not turn to
        // the setup screen.
        AddStartScreen(fx, 7);
        env.Start(fx);
        QCOMPARE(env.Form->ThreadWaitTime(), wait);
    }
};

// Declared in main.cpp and handed to RunTestClasses as a function, so the object is created when
// that function is called and not at program start.
QObject* NewSetupTest() {
    return new SetupTest;
}

#include "setup_test.moc"
