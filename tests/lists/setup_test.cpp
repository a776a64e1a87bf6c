// The setup screens and their commands against the reference portal running
// in-process on 127.0.0.1: registration, the download after approval, the
// "already registered" path, refused requests and downloads that are not
// databases for this device.
#include "formenv.h"

#include "app/configlist.h"
#include "app/setupscreens.h"
#include "controls/inputitemobjects.h"
#include "controls/textitemobjects.h"
#include "portal/portalserver.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The CTypes of the items of list 2900 in list order.
QStringList ItemCTypes(TFormEnv& env) {
    QStringList out;
    for (const auto& e : env.List()->ItemControlObjects)
        out << e.Key;
    return out;
}

QString Title(TFormEnv& env) {
    auto* t = qobject_cast<TTextListBoxItemObject*>(env.List()->FindItemObject("3000"));
    return t ? t->TextListBoxItem->ClientLabel->text() : QString();
}

void SetEdit(TFormEnv& env, const QString& key, const QString& text) {
    auto* e = qobject_cast<TEditListBoxItemObject*>(env.List()->FindItemObject(key));
    QVERIFY(e);
    e->EditListBoxItem->Edit->setText(text);
}

struct TPortal {
    QTemporaryDir Dir;
    std::unique_ptr<TPortalServer> Server;
    TPortal() {
        TPortalOptions o;
        o.DataDir = Dir.filePath("portal");
        o.ScenarioDir = qEnvironmentVariable("TAMBER_SOURCE_DIR") + "/scenarios/demo";
        o.LogToStderr = false;
        Server = std::make_unique<TPortalServer>(o);
        QString error;
        if (!Server->start(&error))
            qWarning("portal did not start: %s", qPrintable(error));
        qputenv("TAMBER_PORTAL_URL", Server->baseUrl().toUtf8());
    }
    ~TPortal() {
        Server->stop();
        qunsetenv("TAMBER_PORTAL_URL");
    }
};

} // namespace

class SetupTest : public QObject {
    Q_OBJECT
private slots:
    void screensByType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("1 error") << 1 << QStringList{"3000", "3001", "3195", "3100"};
        QTest::newRow("2 registration") << 2 << QStringList{"3000", "3001", "3200", "3201", "3196", "3193", "3100"};
        QTest::newRow("3 waiting") << 3 << QStringList{"3000", "3001", "3196", "3195", "3100"};
        QTest::newRow("4 incomplete") << 4 << QStringList{"3000", "3001", "3197", "3195", "3100"};
    }
    void screensByType() {
        QFETCH(int, type);
        QFETCH(QStringList, items);
        TFormEnv env;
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
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QCOMPARE(Title(env), SetupScreens::SetupTitle(2));
        SetEdit(env, "3200", "Erika Muster");
        SetEdit(env, "3201", "Muster GmbH");
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        QVERIFY(!SetupScreens::RunSetupCommand(*env.Form, 3196)); // a double tap starts nothing
        QVERIFY(env.Idle());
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
        QVERIFY(env.Idle());
        QVERIFY(!QFile::exists(env.ImportDB()));
        QCOMPARE(Title(env), SetupScreens::SetupTitle(3));

        QVERIFY(portal.Server->state().Approve(guid, 4711));
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        QVERIFY(env.Idle());
        QVERIFY(QFile::exists(env.ImportDB()));
        QVERIFY(!QFile::exists(env.App()->DBDataPath + "import.download.sdb"));
        QCOMPARE(env.App()->MDevice.load(), int(device->MDevice));
        QVERIFY(env.List()->FindItemObject("3000") == nullptr || Title(env) != SetupScreens::SetupTitle(3));
    }

    void refusedRegistrationKeepsNothing() {
        TPortal portal;
        TPortalFault fault;
        fault.Status = 500;
        portal.Server->setFault(TPortalExchange::Enrol, fault);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        SetEdit(env, "3200", "Erika Muster");
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3196));
        QVERIFY(env.Idle());
        QVERIFY(env.App()->GetSysValue(102).isEmpty());
        QVERIFY(env.App()->GetSysValue(103).isEmpty());
        QVERIFY(env.Host.Texts().contains("Die Registrierungsanforderung konnte nicht gesendet werden!"));
        QCOMPARE(Title(env), SetupScreens::SetupTitle(2));
    }

    void alreadyRegisteredDownloadsAtOnce() {
        TPortal portal;
        portal.Server->setAutoApprove(true);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3193));
        QVERIFY(env.Idle());
        QCOMPARE(env.App()->GetSysValue(102), QString("-"));
        QVERIFY(QFile::exists(env.ImportDB()));
        QVERIFY(env.App()->MDevice.load() > 0);
    }

    void brokenDownloadIsNotTakenOver() {
        TPortal portal;
        portal.Server->setAutoApprove(true);
        TPortalFault fault;
        fault.Body = TFaultBody::Truncated;
        portal.Server->setFault(TPortalExchange::Import, fault);
        TFormEnv env;
        env.Form->InitApp(127);
        QVERIFY(env.Idle());
        QVERIFY(SetupScreens::RunSetupCommand(*env.Form, 3193));
        QVERIFY(env.Idle());
        QVERIFY(!QFile::exists(env.ImportDB()));
        QVERIFY(!QFile::exists(env.App()->DBDataPath + "import.download.sdb"));
    }

    void importDatabaseCheck_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("valid");
        QTest::newRow("device unknown yet") << "device 77" << 0 << true;
        QTest::newRow("this device") << "device 77" << 77 << true;
        QTest::newRow("another device") << "device 78" << 77 << false;
        QTest::newRow("no device number") << "no device" << 0 << false;
        QTest::newRow("not a database") << "garbage" << 0 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
    }
    void importDatabaseCheck() {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString file = dir.filePath("candidate.sdb");
        if (kind.startsWith("device") || kind == "no device") {
            TImportFixture fx;
            if (kind != "no device")
                fx.SetSysValue(1, kind.section(' ', 1));
            QVERIFY(fx.Build(file));
        } else if (kind == "garbage") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        QCOMPARE(SetupScreens::IsImportDatabaseFor(file, expected), valid);
    }
};

QObject* NewSetupTest() {
    return new SetupTest;
}

#include "setup_test.moc"
