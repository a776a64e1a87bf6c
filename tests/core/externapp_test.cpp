// ExecExternApp: each branch (web address, PDF, another application), the
// error message on failure, and addresses the opener refuses.
#include "coretestenv.h"
#include "device/platformopen.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Records what reaches the desktop instead of opening it.
struct TOpenerRecorder {
    QList<QUrl> Opened;
    // What the opener reports back; false plays a desktop that could not open the address.
    bool Result = true;
    TOpenerRecorder() {
        // The lambda keeps a pointer to this object, so the recorder must stay where it was built,
        // and the destructor has to take the opener out again.
        SetDesktopOpener([this](const QUrl& url) {
            Opened.append(url);
            return Result;
        });
    }
    ~TOpenerRecorder() { SetDesktopOpener({}); }
};

} // namespace

class ExternAppTest : public QObject {
    Q_OBJECT
private slots:
    void execExternApp_data();
    void execExternApp();
};

// Qt Test runs execExternApp once for each row here. An @ stands for the data folder, which is
// known only when the row runs.
void ExternAppTest::execExternApp_data() {
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("appURL");
    QTest::addColumn<QString>("errorMsg");
    QTest::addColumn<bool>("openerWorks");
    QTest::addColumn<QString>("opened");  // what reaches the opener ("" none)
    QTest::addColumn<QString>("message"); // the error shown ("" none)
    QTest::newRow("web address") << "" << "https://example.com/x" << "Fehler" << true << "https://example.com/x" << "";
    QTest::newRow("opener fails") << "" << "https://example.com/x" << "Kein Browser" << false
                                  << "https://example.com/x" << "Kein Browser";
    // A failure with an empty error text must show nothing at all, not an empty message.
    QTest::newRow("opener fails, no message") << "" << "https://example.com/x" << "" << false
                                              << "https://example.com/x" << "";
    QTest::newRow("pdf document") << "PDF" << "@anleitung.pdf" << "Kein PDF" << true << "@anleitung.pdf" << "";
    // Without a document the opener is not called, yet the error appears.
    QTest::newRow("pdf without document") << "PDF" << "" << "Kein PDF" << true << "" << "Kein PDF";
    QTest::newRow("application") << "com.example.zaehler" << "https://example.com/app" << "App fehlt" << true
                                 << "https://example.com/app" << "";
    // In the refused rows the opener would succeed, so the message can only come from the address
    // being turned down before it gets there.
    QTest::newRow("refused scheme") << "" << "javascript:alert(1)" << "Adresse abgelehnt" << true << ""
                                    << "Adresse abgelehnt";
    QTest::newRow("refused file") << "" << "file:///etc/passwd" << "Adresse abgelehnt" << true << ""
                                  << "Adresse abgelehnt";
    QTest::newRow("refused app scheme") << "com.example.zaehler" << "intent://x#Intent;end" << "App fehlt" << true
                                        << "" << "App fehlt";
}

void ExternAppTest::execExternApp() {
    QFETCH(QString, appName);
    QFETCH(QString, appURL);
    QFETCH(QString, errorMsg);
    QFETCH(bool, openerWorks);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    // Built before env and therefore destroyed after it, so the opener stays in place for the
    // whole life of the application object.
    TOpenerRecorder rec;
    rec.Result = openerWorks;
    TCoreTestEnv env;
    // An empty file is enough, but it must exist: canonicalFilePath gives an empty string for a
    // missing file.
    QFile(env.App->DBDataPath + "anleitung.pdf").open(QIODevice::WriteOnly);
    const QString pdf = QFileInfo(env.App->DBDataPath + "anleitung.pdf").canonicalFilePath();
    // "@anleitung.pdf" becomes the full path in the data folder; addresses without an @ stay as
    // they are.
    appURL.replace("@", env.App->DBDataPath);
    env.App->ExecExternApp(appName, appURL, errorMsg);
    if (opened.isEmpty()) {
        QVERIFY(rec.Opened.isEmpty());
    } else {
        QCOMPARE(rec.Opened.size(), 1);
        // Compared as a canonical path, so that a symbolic link in the temporary folder's path
        // makes no difference.
        if (opened.startsWith("@"))
            QCOMPARE(rec.Opened.first().toLocalFile(), pdf);
        else
            QCOMPARE(rec.Opened.first().toString(), opened);
    }
    // The whole list is compared: exactly one message on failure, none on success.
    QCOMPARE(env.Host.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

QObject* NewExternAppTest() {
    return new ExternAppTest;
}

#include "externapp_test.moc"
