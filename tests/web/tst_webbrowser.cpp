// The web browser element on the web engine: a page of the reference portal
// loads and its title is read back; the address rules (lower case, "&" and a
// 17-digit time stamp on every load); "#extern" links go to the desktop's
// opener; a page with an untrusted certificate never loads; file: pages only
// from the data folder.
#include "controls/webbrowserobject.h"
#include "device/platformopen.h"
#include "net/testtls.h"
#include "portal/portalserver.h"
#include "net/certchain.h"
#include "widgets/defaultwebbrowser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

namespace {

struct TPortal {
    QTemporaryDir Dir;
    std::unique_ptr<TPortalServer> Server;
    bool Start(bool https, const TTestCA* ca = nullptr) {
        TPortalOptions o;
        o.DataDir = Dir.filePath("portal");
        o.ScenarioDir = qEnvironmentVariable("TAMBER_SOURCE_DIR") + "/scenarios/demo";
        o.LogToStderr = false;
        o.Https = https;
        if (ca) {
            o.CertFile = ca->CertFile;
            o.KeyFile = ca->KeyFile;
        }
        Server = std::make_unique<TPortalServer>(o);
        QString error;
        if (!Server->start(&error)) {
            qWarning("portal: %s", qPrintable(error));
            return false;
        }
        return true;
    }
    QString Url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(Server->options().Https ? "https" : "http")
            .arg(Server->port())
            .arg(path);
    }
    int Requests(const QString& path) const {
        int n = 0;
        for (const QString& line : Server->logLines())
            n += line.contains(path) ? 1 : 0;
        return n;
    }
};

// A web element as a screen builds it: parameters, then the page is shown.
struct TElement {
    std::unique_ptr<TWebBrowserObject> Obj = std::make_unique<TWebBrowserObject>();
    QWidget Window;
    explicit TElement(const QString& url) {
        Obj->SetParams(QStringList{"URL=" + url});
        Obj->SetControlProperties(nullptr, QString());
        Obj->WebBrowser->setParent(&Window);
        Obj->WebBrowser->setGeometry(0, 0, 360, 500);
        Window.resize(360, 500);
        Window.show();
    }
    ~TElement() { Obj->WebBrowser->setParent(nullptr); }
    // Loads and waits for the end of the load; its success.
    bool Load() {
        QSignalSpy finished(Obj->WebBrowser, &TDefaultWebBrowser::LoadFinished);
        Obj->SetURL();
        if (!finished.wait(30000))
            return false;
        return finished.last().first().toBool();
    }
    QWebEngineView* View() const { return Obj->WebBrowser->findChild<QWebEngineView*>(); }
};

// Receives what would reach the desktop without passing the program's rule
// (QDesktopServices' handlers of the schemes).
class TDirectOpens : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};

struct TOpenerRecorder {
    QList<QUrl> Opened;
    TOpenerRecorder() {
        SetDesktopOpener([this](const QUrl& url) {
            Opened.append(url);
            return true;
        });
    }
    ~TOpenerRecorder() { SetDesktopOpener({}); }
};

} // namespace

class TestWebBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void portalPageLoadsWithItsTitle();
    void externLinkGoesToTheOpener();
    void untrustedCertificateNeverLoads();
    void extraCaIsTrusted();
    void chainVerification();
    void fileOnlyFromTheDataFolder();
    void linksOutsideFollowTheOpenerRule();
    void cleanupTestCase() { Data.removeRecursively(); }

private:
    // The data folder. Its path is all lower case: the element lower-cases its
    // address, file: addresses included.
    QDir Data{QDir::temp().filePath(QStringLiteral("tamber-web-test-%1").arg(QCoreApplication::applicationPid()))};
};

void TestWebBrowser::initTestCase() {
    QVERIFY(Data.mkpath("."));
    TDefaultWebBrowser::UseWebViewModule(Data.path());
    SetOpenableFolder(Data.path());
}

void TestWebBrowser::portalPageLoadsWithItsTitle() {
    TPortal portal;
    QVERIFY(portal.Start(false));
    TElement e(portal.Url("/Tools/WebTools.dll/WEB/Hersteller.HTML?Auftrag=42"));
    QVERIFY(e.Load());
    QCOMPARE(e.Obj->WebBrowser->Title(), QString("Hersteller"));
    // Lower-cased, then "&" and the time as yyyymmddhhnnsszzz.
    const QString loaded = e.Obj->LoadedURL();
    const QRegularExpression rule("^http://127\\.0\\.0\\.1:\\d+/tools/webtools\\.dll/web/hersteller\\.html\\?"
                                  "auftrag=42&(\\d{17})$");
    const QRegularExpressionMatch m = rule.match(loaded);
    QVERIFY2(m.hasMatch(), qPrintable(loaded));
    QVERIFY(QDateTime::fromString(m.captured(1), "yyyyMMddhhmmsszzz").isValid());
    // Every load fetches the page anew.
    QVERIFY(e.Load());
    QCOMPARE(portal.Requests("/web/hersteller.html"), 2);
    QVERIFY(e.Obj->LoadedURL() != loaded);
}

void TestWebBrowser::externLinkGoesToTheOpener() {
    TOpenerRecorder rec;
    TPortal portal;
    QVERIFY(portal.Start(false));
    TElement e(portal.Url("/web/hersteller.html?x=1"));
    QVERIFY(e.Load());
    const QUrl before = e.Obj->WebBrowser->URL();
    // The page's own link, followed as a tap follows it.
    e.View()->page()->runJavaScript("document.getElementById('extern').click();");
    QVERIFY(QTest::qWaitFor([&] { return !rec.Opened.isEmpty(); }, 10000));
    QCOMPARE(rec.Opened.first().toString(), QString("https://www.example.com/zaehler/as1440"));
    QTest::qWait(300);
    QCOMPARE(e.Obj->WebBrowser->URL(), before); // the view stays on its page
    QCOMPARE(rec.Opened.size(), 1);
}

void TestWebBrowser::untrustedCertificateNeverLoads() {
    TTestCA ca;
    QTemporaryDir dir;
    QVERIFY2(ca.Create(dir.path(), "web"), qPrintable(ca.Error));
    TPortal portal;
    QVERIFY(portal.Start(true, &ca));
    qunsetenv("TAMBER_CA_FILE");
    TElement e(portal.Url("/web/hersteller.html?x=1"));
    QVERIFY(!e.Load());
    QVERIFY(e.Obj->WebBrowser->Title() != QString("Hersteller"));
}

void TestWebBrowser::extraCaIsTrusted() {
    TTestCA ca;
    QTemporaryDir dir;
    QVERIFY2(ca.Create(dir.path(), "web"), qPrintable(ca.Error));
    TPortal portal;
    QVERIFY(portal.Start(true, &ca));
    qputenv("TAMBER_CA_FILE", ca.CAFile.toLocal8Bit());
    TElement e(portal.Url("/web/hersteller.html?x=1"));
    const bool loaded = e.Load();
    qunsetenv("TAMBER_CA_FILE");
    QVERIFY(loaded);
    QCOMPARE(e.Obj->WebBrowser->Title(), QString("Hersteller"));
}

void TestWebBrowser::chainVerification() {
    TTestCA ca, other;
    QTemporaryDir dir;
    QVERIFY(ca.Create(dir.path(), "a"));
    QVERIFY(other.Create(dir.path(), "b"));
    QList<QByteArray> chain;
    for (const QSslCertificate& c : QSslCertificate::fromPath(ca.CertFile))
        chain.append(c.toDer());
    QVERIFY(!chain.isEmpty());
    QVERIFY(VerifyCertificateChain(chain, "127.0.0.1", ca.CAFile));
    QVERIFY(VerifyCertificateChain(chain, "localhost", ca.CAFile));
    QVERIFY(!VerifyCertificateChain(chain, "portal.example.com", ca.CAFile)); // another host
    QVERIFY(!VerifyCertificateChain(chain, "127.0.0.1", other.CAFile));       // another CA
    QVERIFY(!VerifyCertificateChain(chain, "127.0.0.1", QString()));          // system CAs only
}

void TestWebBrowser::fileOnlyFromTheDataFolder() {
    QFile inside(Data.filePath("seite.html"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("<html><head><title>Lokal</title></head><body>Hier</body></html>");
    inside.close();
    // A folder beside the data folder whose name starts with the data folder's.
    QDir outsideDir(Data.path() + "-fremd");
    QVERIFY(outsideDir.mkpath("."));
    auto removeOutside = qScopeGuard([&] { outsideDir.removeRecursively(); });
    QFile outside(outsideDir.filePath("seite.html"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("<html><head><title>Fremd</title></head><body>Dort</body></html>");
    outside.close();

    TElement in(QUrl::fromLocalFile(inside.fileName()).toString() + "?x=1");
    QVERIFY(in.Load());
    QCOMPARE(in.Obj->WebBrowser->Title(), QString("Lokal"));
    TElement out(QUrl::fromLocalFile(outside.fileName()).toString() + "?x=1");
    QVERIFY(!out.Load());
    QVERIFY(out.Obj->WebBrowser->Title() != QString("Fremd"));
}

// Links of a page and of a frame inside it to schemes the view does not load:
// every one goes through the opener's rule (tel and mailto reach the desktop,
// a mail address without its attachment; other schemes never), and the engine
// hands nothing to the desktop on its own.
void TestWebBrowser::linksOutsideFollowTheOpenerRule() {
    TOpenerRecorder rec;
    TDirectOpens direct;
    for (const char* scheme : {"tel", "mailto", "smb", "ftp", "ssh"})
        QDesktopServices::setUrlHandler(scheme, &direct, "Open");
    auto unset = qScopeGuard([] {
        for (const char* scheme : {"tel", "mailto", "smb", "ftp", "ssh"})
            QDesktopServices::unsetUrlHandler(scheme);
    });
    QFile page(Data.filePath("links.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Links</title></head><body>"
               "<a id='tel' href='tel:+4930123'>Anruf</a>"
               "<a id='mail' href='mailto:service@example.com?subject=x&amp;attach=/etc/shadow'>Mail</a>"
               "<a id='smb' href='smb://server/share'>Freigabe</a>"
               "<iframe id='f' srcdoc=\"<a id='ftel' href='tel:+4930999'>t</a>"
               "<a id='fssh' href='ssh://server'>s</a><a id='fmail' href='mailto:?attach=/etc/shadow'>m</a>"
               "<a id='fftp' href='ftp://server/x'>f</a>\"></iframe></body></html>");
    page.close();
    TElement e(QUrl::fromLocalFile(page.fileName()).toString() + "?x=1");
    QVERIFY(e.Load());
    QCOMPARE(e.Obj->WebBrowser->Title(), QString("Links"));
    const QUrl before = e.Obj->WebBrowser->URL();
    const QString frame = "document.getElementById('f').contentDocument.getElementById('%1').click();";
    for (const QString& js : {QString("document.getElementById('tel').click();"),
                              QString("document.getElementById('mail').click();"),
                              QString("document.getElementById('smb').click();"), frame.arg("ftel"),
                              frame.arg("fssh"), frame.arg("fmail"), frame.arg("fftp")})
        e.View()->page()->runJavaScript(js);
    QVERIFY(QTest::qWaitFor([&] { return rec.Opened.size() >= 3; }, 15000));
    QTest::qWait(500);
    QStringList opened;
    for (const QUrl& u : rec.Opened)
        opened.append(QString::fromUtf8(u.toEncoded()));
    opened.sort();
    QCOMPARE(opened, QStringList({"mailto:service@example.com?subject=x", "tel:+4930123", "tel:+4930999"}));
    QCOMPARE(direct.Urls, QList<QUrl>());
    QCOMPARE(e.Obj->WebBrowser->URL(), before);
}

// The engine runs on the offscreen platform of the tests, drawing in software.
int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webbrowser.moc"
