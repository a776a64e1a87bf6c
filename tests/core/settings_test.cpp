// Deployment settings from the environment, the user's file and the system's
// file, and the start-up check of their values.
#include "common/settings.h"
#include "core/settingscheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Points the user's and the system's configuration folders into a temporary
// folder and restores the variables afterwards.
struct TConfigFolders {
    QTemporaryDir Dir;
    QByteArray OldHome = qgetenv("XDG_CONFIG_HOME");
    QByteArray OldDirs = qgetenv("XDG_CONFIG_DIRS");
    TConfigFolders() {
        qputenv("XDG_CONFIG_HOME", Dir.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (Dir.filePath("sys1") + ":" + Dir.filePath("sys2")).toUtf8());
    }
    ~TConfigFolders() {
        qputenv("XDG_CONFIG_HOME", OldHome);
        qputenv("XDG_CONFIG_DIRS", OldDirs);
    }
    QString User() const { return Dir.filePath("home/TamberMobile/tamber-mobile.conf"); }
    QString System(int n = 1) const { return Dir.filePath(QStringLiteral("sys%1/TamberMobile/tamber-mobile.conf").arg(n)); }
};

const char* const kUnset = "<unset>";

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void sources_data();
    void sources();
};

void SettingsTest::sources_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("system");  // text of the first system file
    QTest::addColumn<QByteArray>("user");    // text of the user's file
    QTest::addColumn<QByteArray>("env");     // kUnset or the variable's value
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("origin");     // "system", "system2", "user", "environment" or ""
    QTest::addColumn<QString>("problem");    // part of the start-up message, empty: none

    const QByteArray url = "TAMBER_PORTAL_URL";
    QTest::newRow("system file only") << url << QByteArray("TAMBER_PORTAL_URL=https://sys.example/\n")
                                      << QByteArray() << QByteArray(kUnset) << "https://sys.example/" << "system"
                                      << "";
    QTest::newRow("user file in its General section")
        << url << QByteArray() << QByteArray("[General]\nTAMBER_PORTAL_URL=https://user.example/\n")
        << QByteArray(kUnset) << "https://user.example/" << "user" << "";
    QTest::newRow("user over system") << url << QByteArray("TAMBER_PORTAL_URL=https://sys.example/\n")
                                      << QByteArray("TAMBER_PORTAL_URL=https://user.example/\n")
                                      << QByteArray(kUnset) << "https://user.example/" << "user" << "";
    QTest::newRow("environment over both") << url << QByteArray("TAMBER_PORTAL_URL=https://sys.example/\n")
                                           << QByteArray("TAMBER_PORTAL_URL=https://user.example/\n")
                                           << QByteArray("https://env.example/") << "https://env.example/"
                                           << "environment" << "";
    QTest::newRow("empty variable still wins") << QByteArray("TAMBER_CAMERA_SOURCE") << QByteArray()
                                               << QByteArray("TAMBER_CAMERA_SOURCE=file:/nowhere\n")
                                               << QByteArray("") << "" << "environment" << "";
    QTest::newRow("nowhere") << url << QByteArray("OTHER=1\n") << QByteArray() << QByteArray(kUnset) << ""
                             << "" << "";
    QTest::newRow("second system folder") << url << QByteArray() << QByteArray() << QByteArray(kUnset)
                                          << "https://second.example/" << "system2" << "";
    QTest::newRow("first system folder over second") << url << QByteArray("TAMBER_PORTAL_URL=https://sys.example/\n")
                                                     << QByteArray() << QByteArray(kUnset) << "https://sys.example/"
                                                     << "system" << "";
    QTest::newRow("commas kept") << QByteArray("TAMBER_CAMERA_APP") << QByteArray()
                                 << QByteArray("TAMBER_CAMERA_APP=true --size=1,2\n") << QByteArray(kUnset)
                                 << "true --size=1,2" << "user" << "";

    // Bad values, wherever they come from, stop the start with their reason.
    QTest::newRow("portal not https") << url << QByteArray("TAMBER_PORTAL_URL=http://sys.example/\n")
                                      << QByteArray() << QByteArray(kUnset) << "http://sys.example/" << "system"
                                      << "keine https-Adresse";
    QTest::newRow("geocoder not an address") << QByteArray("TAMBER_GEOCODER_URL") << QByteArray()
                                             << QByteArray() << QByteArray("https://") << "https://"
                                             << "environment" << "keine gültige Adresse";
    QTest::newRow("password not shown") << url << QByteArray()
                                        << QByteArray("TAMBER_PORTAL_URL=ftp://joe:secret@x.example/\n")
                                        << QByteArray(kUnset) << "ftp://joe:secret@x.example/" << "user"
                                        << "keine https-Adresse";
    QTest::newRow("smtp port out of range") << QByteArray("TAMBER_SMTP_HOST") << QByteArray()
                                            << QByteArray("TAMBER_SMTP_HOST=mail.example:70000\n")
                                            << QByteArray(kUnset) << "mail.example:70000" << "user"
                                            << "Port außerhalb 1..65535";
    QTest::newRow("gpsd port out of range") << QByteArray("TAMBER_POSITION_SOURCE") << QByteArray()
                                            << QByteArray() << QByteArray("gpsd:localhost:0") << "gpsd:localhost:0"
                                            << "environment" << "gpsd-Adresse";
    QTest::newRow("serial baud not a number") << QByteArray("TAMBER_POSITION_SOURCE")
                                              << QByteArray("TAMBER_POSITION_SOURCE=serial:/dev/ttyUSB0@fast\n")
                                              << QByteArray() << QByteArray(kUnset)
                                              << "serial:/dev/ttyUSB0@fast" << "system" << "Baudrate";
    QTest::newRow("unreadable CA file") << QByteArray("TAMBER_CA_FILE") << QByteArray()
                                        << QByteArray("TAMBER_CA_FILE=/nonexistent/ca.pem\n") << QByteArray(kUnset)
                                        << "/nonexistent/ca.pem" << "user" << "Datei nicht lesbar";
    QTest::newRow("timeout out of range") << QByteArray("TAMBER_HTTP_TIMEOUT") << QByteArray() << QByteArray()
                                          << QByteArray("0") << "0" << "environment" << "keine Zahl von 1 bis 3600";
    QTest::newRow("deadline out of range") << QByteArray("TAMBER_HTTP_DEADLINE")
                                           << QByteArray("TAMBER_HTTP_DEADLINE=0\n") << QByteArray() << QByteArray(kUnset)
                                           << "0" << "system" << "keine Zahl von 1 bis 86400";
    QTest::newRow("plain http geocoder elsewhere") << QByteArray("TAMBER_GEOCODER_URL") << QByteArray() << QByteArray()
                                                   << QByteArray("http://geo.example.com/") << "http://geo.example.com/"
                                                   << "environment" << "keine https-Adresse";
    QTest::newRow("plain http geocoder on this machine")
        << QByteArray("TAMBER_GEOCODER_URL") << QByteArray() << QByteArray() << QByteArray("http://127.0.0.1:8080/")
        << "http://127.0.0.1:8080/" << "environment" << "";
}

void SettingsTest::sources() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, env);
    QFETCH(QString, value);
    QFETCH(QString, origin);
    QFETCH(QString, problem);
    TConfigFolders folders;
    if (!system.isEmpty())
        WriteFile(folders.System(), system);
    // The second system folder ranks below the first one and the user's.
    if (QByteArray(QTest::currentDataTag()).contains("second"))
        WriteFile(folders.System(2), key + "=https://second.example/\n");
    if (!user.isEmpty())
        WriteFile(folders.User(), user);
    // Only this test's variable: the others the test environment sets stay out of the way.
    QHash<QByteArray, QByteArray> saved;
    for (const QString& n : DeploymentSettingNames()) {
        const QByteArray name = n.toLatin1();
        if (qEnvironmentVariableIsSet(name.constData()))
            saved.insert(name, qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    if (env != kUnset)
        qputenv(key.constData(), env);

    const QString file = origin == "system"    ? folders.System()
                         : origin == "system2" ? folders.System(2)
                         : origin == "user"    ? folders.User()
                                               : QString();
    QCOMPARE(TamberSetting(key.constData()), value);
    QCOMPARE(TamberSettingOrigin(key.constData()), file.isEmpty() ? origin : file);
    const QStringList problems = CheckDeploymentSettings();
    qunsetenv(key.constData());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().constData(), it.value());

    if (problem.isEmpty()) {
        for (const QString& p : problems)
            QVERIFY2(!p.startsWith(QString::fromLatin1(key)), qPrintable(p));
    } else {
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().startsWith(QString::fromLatin1(key)), qPrintable(problems.first()));
        QVERIFY2(problems.first().contains(problem), qPrintable(problems.first()));
        QVERIFY2(!problems.first().contains("secret"), qPrintable(problems.first()));
        QVERIFY(problems.first().contains(file.isEmpty() ? origin : file));
    }
}

QObject* NewSettingsTest() {
    return new SettingsTest;
}

#include "settings_test.moc"
