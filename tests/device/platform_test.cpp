// TWindowsProcess against real child processes, and the address rules of the
// desktop's opener and share handler.
#include "device/platformopen.h"
#include "device/windowsprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records what reaches the desktop instead of opening it.
struct TOpenerRecorder {
    QList<QUrl> Opened;
    QStringList Shared;
    // The answer both handlers give; false plays a desktop that could not open or share. A refused
    // call is recorded all the same.
    bool Result = true;
    // The handlers are global and hold this object's address, so keep one recorder at a time and
    // do not copy it.
    TOpenerRecorder() {
        SetDesktopOpener([this](const QUrl& url) {
            Opened.append(url);
            return Result;
        });
        SetFileSharer([this](const QString& file) {
            Shared.append(file);
            return Result;
        });
    }
    // Must take the handlers back, or later calls would reach a dead object. desktopHelpersAnswer
    // also relies on it, as the real helpers run only without a test opener.
    ~TOpenerRecorder() {
        SetDesktopOpener({});
        SetFileSharer({});
    }
};

// A copy of a system program under a name of our own, so the process is ours to find.
QString ProgramCopy(const QTemporaryDir& dir, const QString& system, const QString& name) {
    // Returns an empty string when the program is not found or cannot be copied, which callers
    // check before they start it.
    const QString source = QStandardPaths::findExecutable(system);
    const QString target = dir.filePath(name);
    if (source.isEmpty() || !QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    return target;
}

bool ProcessGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No stat file means that the process has ended and been reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the name in brackets, and the name may itself contain blanks or
    // brackets. So the last ")" counts: in "4711 (a) b) Z 1" it is at index 10, and index 12 holds
    // "Z".
    const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
    // A zombie has ended and only waits for its parent to collect it, so it counts as gone.
    return state == "Z" || state == "X";
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void processStartFindStop();
    void stopAfterTheProcessEnded();
    void executeOpensOrStarts();
    void openableAddresses_data();
    void openableAddresses();
    void openUrlAppAndPdf();
    void shareFileStaysInDataFolder();
    void mailAddressLosesAttachments_data();
    void mailAddressLosesAttachments();
    void desktopHelpersAnswer_data();
    void desktopHelpersAnswer();
};

void TestPlatform::processStartFindStop() {
    QTemporaryDir dir;
    const QString program = ProgramCopy(dir, "sleep", "TamberSleeper");
    QVERIFY(!program.isEmpty());
    TWindowsProcess starter;
    // The quotes keep the path one argument even if the temporary folder's name has a blank.
    // Sleeping 30 s outlasts the checks, yet a process left behind by a failed run ends by itself.
    QVERIFY(starter.Start(QStringLiteral("\"%1\" 30").arg(program)));
    QVERIFY(starter.IsRunning);
    const qint64 pid = starter.ProcessId();
    QVERIFY(pid > 0);

    // The executable's name is compared lower-cased: the name as written never matches.
    TWindowsProcess finder;
    QVERIFY(!finder.FindProcess(QStringLiteral("TamberSleeper")));
    // The beginning of the name is not enough; the whole name has to match.
    QVERIFY(!finder.FindProcess(QStringLiteral("tambersleep")));
    QVERIFY(finder.FindProcess(QStringLiteral("tambersleeper")));
    QCOMPARE(finder.ProcessId(), pid);
    // Stop acts only on a process this object runs.
    QVERIFY(!finder.Stop());

    QVERIFY(starter.Stop());
    QVERIFY(!starter.IsRunning);
    // Stop may return before the system has taken the process down, so its end is waited for.
    QVERIFY(QTest::qWaitFor([&] { return ProcessGone(pid); }, 5000));
    // The finder still holds the old process id from above, but has to search anew and find
    // nothing.
    QVERIFY(!finder.FindProcess(QStringLiteral("tambersleeper")));
}

void TestPlatform::stopAfterTheProcessEnded() {
    QTemporaryDir dir;
    const QString program = ProgramCopy(dir, "true", "tamberdone");
    QVERIFY(!program.isEmpty());
    TWindowsProcess p;
    QVERIFY(p.Start(program));
    const qint64 pid = p.ProcessId();
    QVERIFY(QTest::qWaitFor([&] { return ProcessGone(pid); }, 5000));
    // The flag does not follow the child by itself: it stays true after the process has ended,
    // until Stop looks.
    QVERIFY(p.IsRunning);
    // There was nothing left to stop, hence false, but the call still clears the flag. A further
    // call changes nothing.
    QVERIFY(!p.Stop());
    QVERIFY(!p.IsRunning);
    QVERIFY(!p.Stop());
    // Nothing to start, and command lines beyond the limit are refused.
    QVERIFY(!p.Start(QString()));
    // Adding MaxCmdLine blanks makes the line too long by the length of the program's path. Blanks
    // add no argument, so only the length can cause the refusal.
    QVERIFY(!p.Start(program + QString(TWindowsProcess::MaxCmdLine, QLatin1Char(' '))));
    QVERIFY(!p.IsRunning);
}

void TestPlatform::executeOpensOrStarts() {
    TOpenerRecorder rec;
    QTemporaryDir dir;
    TWindowsProcess p;
    // A URI goes to the desktop's opener as it is, never to a shell.
    QVERIFY(p.Execute(QStringLiteral("https://example.org/a b?x=1;rm -rf"), 1));
    // The flag is set for an address handed to the opener as well, though this object then has no
    // child process.
    QVERIFY(p.IsRunning);
    QCOMPARE(rec.Opened.size(), 1);
    // The blank and the text after the semicolon neither split the address nor change its host.
    QCOMPARE(rec.Opened.first().host(), QString("example.org"));
    // The opener's answer becomes the result of Execute, and a refusal clears IsRunning again.
    rec.Result = false;
    QVERIFY(!p.Execute(QStringLiteral("mailto:a@example.org"), 1));
    QVERIFY(!p.IsRunning);
    // An executable file is started itself.
    const QString program = ProgramCopy(dir, "true", "tamberexec");
    // The refused mailto address was recorded too, so the list must be emptied before it can show
    // that the program did not go through the opener.
    rec.Opened.clear();
    QVERIFY(p.Execute(program, 1));
    QVERIFY(rec.Opened.isEmpty());
}

void TestPlatform::openableAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://portal.example.com/doc?id=1" << true;
    QTest::newRow("http upper case") << "HTTP://portal.example.com/" << true;
    QTest::newRow("tel") << "tel:+4930123456" << true;
    QTest::newRow("mailto") << "mailto:service@example.com" << true;
    // The data folder exists only once the test runs, so "@" stands for it here. It becomes a file
    // URL, or a plain path when the row ends in "#path".
    QTest::newRow("file inside") << "@/Fotos/bild.jpg" << true;
    QTest::newRow("path inside") << "@/Fotos/bild.jpg#path" << true;
    QTest::newRow("relative inside") << "Fotos/bild.jpg" << true;
    QTest::newRow("http without host") << "http:///x" << false;
    QTest::newRow("tel empty") << "tel:" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("smb") << "smb://server/share" << false;
    // Schemes have to be on a list of accepted ones; an unknown one is refused even if a program
    // on the machine would handle it.
    QTest::newRow("custom app scheme") << "microsoft.windows.camera:" << false;
    QTest::newRow("file outside") << "file:///etc/passwd" << false;
    QTest::newRow("path outside") << "/etc/passwd" << false;
    // From the data folder this leads to outside.txt beside it, a file that exists, so the refusal
    // is due to its place and not to its absence.
    QTest::newRow("dot-dot escape") << "Fotos/../../outside.txt" << false;
    // The link lies inside the folder but its target does not. Only resolving the link before
    // comparing paths reveals that.
    QTest::newRow("link to outside") << "@/Fotos/link" << false;
    QTest::newRow("missing file") << "@/Fotos/fehlt.jpg" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPlatform::openableAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QTemporaryDir root;
    const QString data = root.filePath("data");
    QVERIFY(QDir().mkpath(data + "/Fotos"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(data + "/Fotos/bild.jpg").open(QIODevice::WriteOnly);
    QFile(root.filePath("outside.txt")).open(QIODevice::WriteOnly);
    QFile::link(root.filePath("outside.txt"), data + "/Fotos/link");
    // Passed with a trailing slash here and without one in the other tests; both forms have to
    // work.
    SetOpenableFolder(data + "/");
    const bool asPath = address.endsWith("#path");
    address.remove("#path");
    if (address.startsWith('@'))
        address = (asPath ? data : QUrl::fromLocalFile(data).toString()) + address.mid(1);
    const QUrl url = OpenableAddress(address);
    // A refused address comes back as an invalid QUrl.
    QCOMPARE(url.isValid(), allowed);
    // The result is the resolved path, so the expected one is made canonical as well; the
    // temporary folder may itself be reached through a link.
    if (allowed && url.isLocalFile())
        QCOMPARE(url.toLocalFile(), QFileInfo(data + "/Fotos/bild.jpg").canonicalFilePath());
    SetOpenableFolder(QString());
}

void TestPlatform::openUrlAppAndPdf() {
    TOpenerRecorder rec;
    QTemporaryDir root;
    SetOpenableFolder(root.path());
    QFile(root.filePath("anleitung.pdf")).open(QIODevice::WriteOnly);
    QVERIFY(OpenURL("tel:+49301234"));
    QVERIFY(!OpenURL("javascript:alert(1)"));
    // The desktop opens the address in the second argument; the recorded calls below show no trace
    // of the app's name.
    QVERIFY(OpenApp("com.example.app", "https://example.com/app"));
    QVERIFY(!OpenApp("com.example.app", "intent://scan"));
    QVERIFY(OpenPDF(root.filePath("anleitung.pdf")));
    QVERIFY(!OpenPDF());
    // Three of the six calls were accepted. The refused ones must not reach the opener at all, not
    // merely return false.
    QCOMPARE(rec.Opened.size(), 3);
    QCOMPARE(rec.Opened.at(0).toString(), QString("tel:+49301234"));
    QCOMPARE(rec.Opened.at(1).toString(), QString("https://example.com/app"));
    QVERIFY(rec.Opened.at(2).isLocalFile());
    SetOpenableFolder(QString());
}

void TestPlatform::shareFileStaysInDataFolder() {
    TOpenerRecorder rec;
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("data")));
    SetOpenableFolder(root.filePath("data"));
    QFile(root.filePath("data/foto.jpg")).open(QIODevice::WriteOnly);
    QFile(root.filePath("geheim.txt")).open(QIODevice::WriteOnly);
    QVERIFY(CanShareFiles());
    QVERIFY(ShareFile(root.filePath("data/foto.jpg")));
    QVERIFY(!ShareFile(root.filePath("geheim.txt")));
    // The folder itself lies within the permitted area but is not a file, so it cannot be shared.
    QVERIFY(!ShareFile(root.filePath("data")));
    // Comparing the whole list also shows that the two refused calls handed nothing over.
    QCOMPARE(rec.Shared, QStringList{QFileInfo(root.filePath("data/foto.jpg")).canonicalFilePath()});
    SetOpenableFolder(QString());
}

void TestPlatform::mailAddressLosesAttachments_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("handedOver");
    QTest::newRow("attach") << "mailto:service@example.com?attach=/etc/shadow"
                            << "mailto:service@example.com";
    // Keys are compared without regard to case. The parameters that remain keep their order and
    // their percent encoding.
    QTest::newRow("attachment, upper case, kept subject")
        << "mailto:service@example.com?subject=Z%C3%A4hler&ATTACHMENT=file:///etc/shadow&body=x"
        << "mailto:service@example.com?subject=Z%C3%A4hler&body=x";
    // %61 is "a", so the key reads "attach" once decoded; a comparison of the raw text would let
    // it through.
    QTest::newRow("encoded key") << "mailto:a@example.com?%61ttach=/etc/passwd" << "mailto:a@example.com";
    QTest::newRow("plain") << "mailto:a@example.com?subject=Hallo" << "mailto:a@example.com?subject=Hallo";
    // Without the attachment neither recipient nor content is left, so the open is refused. An
    // empty expected text stands for that.
    QTest::newRow("no address, only an attachment") << "mailto:?attach=/etc/shadow" << QString();
}

void TestPlatform::mailAddressLosesAttachments() {
    QFETCH(QString, address);
    QFETCH(QString, handedOver);
    TOpenerRecorder rec;
    QCOMPARE(OpenURL(address), !handedOver.isEmpty());
    QCOMPARE(rec.Opened.size(), handedOver.isEmpty() ? 0 : 1);
    if (!handedOver.isEmpty())
        QCOMPARE(QString::fromUtf8(rec.Opened.first().toEncoded()), handedOver);
}

// Without a test opener the desktop's helpers run, and their answer counts:
// a helper that fails (no program for the address) makes the open fail, so
// the caller shows its message.
void TestPlatform::desktopHelpersAnswer_data() {
    QTest::addColumn<int>("exitCode");
    // Zero is the one exit code that counts as success.
    QTest::newRow("opened") << 0;
    QTest::newRow("no program for it") << 3;
    QTest::newRow("refused") << 4;
}

void TestPlatform::desktopHelpersAnswer() {
    QFETCH(int, exitCode);
    QTemporaryDir bin, root;
    for (const char* name : {"xdg-open", "xdg-email"}) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\necho \"$@\" >> '%1'\nexit %2\n").arg(bin.filePath("calls")).arg(exitCode).toUtf8());
        // Closing writes out the buffer. A script still open for writing could also not be
        // executed.
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    SetOpenableFolder(root.path());
    QFile(root.filePath("foto.jpg")).open(QIODevice::WriteOnly);
    const bool opened = OpenURL("https://portal.example.com/anleitung");
    const bool shared = ShareFile(root.filePath("foto.jpg"));
    // Put back before the comparisons, as a failing one leaves the function at once and would pass
    // the changed PATH on to later tests.
    qputenv("PATH", path);
    SetOpenableFolder(QString());
    QCOMPARE(opened, exitCode == 0);
    QCOMPARE(shared, exitCode == 0);
    QFile calls(bin.filePath("calls"));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(calls.readAll()).split('\n', Qt::SkipEmptyParts);
    // Two lines in every row: a helper that fails is not followed by a second attempt.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString("https://portal.example.com/anleitung"));
    // Sharing goes through the mail helper, which gets the file's resolved path as an attachment.
    QCOMPARE(lines.at(1), "--attach " + QFileInfo(root.filePath("foto.jpg")).canonicalFilePath());
}

QObject* NewPlatformTest() {
    return new TestPlatform;
}

#include "platform_test.moc"
