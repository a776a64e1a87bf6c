#pragma once
// The world of the end-to-end test: a certificate authority made for the run, a
// copy of the demo scenario, the reference portal over HTTPS in this
// process, the client's data folder, and the journey driver run as a child process
// against them. The portal's received data are read back through its state.
#include "portal/portalserver.h"
#include "support/xscreen.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <functional>
#include <memory>

// One line "KEY k=v k=v ..." that the driver printed.
struct TJourneyFact {
    QString Key;
    QMap<QString, QString> Values;
};

struct TJourneyRun {
    bool Started = false;
    bool Finished = false; // ended within the deadline
    bool Killed = false;   // the test killed it (SIGKILL)
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::NormalExit;
    QStringList Out; // stdout lines
    QString Err;     // everything the driver logged
    QVector<TJourneyFact> Facts;
    // The facts with that key.
    QVector<TJourneyFact> All(const QString& key) const;
    // The first fact with that key (empty when none).
    TJourneyFact First(const QString& key) const;
    QString Describe() const; // exit state and the log, for failure messages
};

// One version of a queue row as the portal keeps it.
struct TReceivedRow {
    qint64 RowId = 0; // the device's MExport Id
    qint64 MOrder = 0;
    int DType = 0;
    qint64 Offset1 = 0, Offset2 = 0;
    QString Value[5];
    QString Status, Created;
    qint64 Version = 0; // the portal's row id: later versions are larger
};

// What the client acknowledged across runs: values stored ("order|value" of the code
// field, DType 3001) and signature files finished (SHA-256).
struct TAcks {
    QMap<QString, int> Values;
    // "order|sha256": the drawn signatures are alike, so a file is known by its order too.
    QSet<QString> Files;
    void Collect(const TJourneyRun& run);
};

// The portal's side of the acknowledged data.
struct TDelivery {
    QStringList Lost, Duplicated, BadFiles; // values missing, values in more than one queue row, files missing/changed
    int Abnormal = 0;                       // abnormal-end records (DType 49)
    bool Ok() const { return Lost.isEmpty() && Duplicated.isEmpty() && BadFiles.isEmpty(); }
    QString Describe() const;
};

class TE2EEnv {
public:
    // Builds everything but starts nothing; false with Error on failure.
    bool Prepare();
    // Starts the portal on that port (0: any free port; a restart keeps the same state).
    bool StartPortal(int port = 0);
    void StopPortal();
    TPortalServer& Portal() { return *Server; }

    QString Dir() const { return Tmp.path(); }
    void KeepDir() { Tmp.setAutoRemove(false); } // for a look after the run
    QString ClientDir() const { return Tmp.path() + QStringLiteral("/client/"); }
    QString ScenarioDir() const { return Tmp.path() + QStringLiteral("/scenario"); }
    QString ScreenshotDir() const { return Tmp.path() + QStringLiteral("/screenshots"); }
    QProcessEnvironment ClientEnvironment() const;

    // Runs the driver with the arguments until it ends (or the deadline passes, then it is killed).
    TJourneyRun Run(const QStringList& args, int timeoutMs = 300000);
    // Starts the driver, waits for a stdout line beginning with marker, then kills it with SIGKILL.
    TJourneyRun RunUntilThenKill(const QStringList& args, const QString& marker, int timeoutMs = 300000);
    // Starts the driver and kills it with SIGKILL delayMs after it printed a line beginning
    // with marker (after its start when marker is empty); it may end on its own before.
    TJourneyRun RunAndKillAfter(const QStringList& args, const QString& marker, int delayMs, int timeoutMs = 300000);
    // Called while a run of the three above waits for its driver, with the stdout lines so
    // far (a test starts a second program instance at some step of the first, say).
    std::function<void(const QStringList& out)> WhileRunning;

    // A driver started alongside a run: its stdout and log go to files (no pipe fills up
    // while the test waits for the other run). WaitDriver waits for it (then kills it)
    // and reads its facts.
    std::unique_ptr<QProcess> StartDriver(const QStringList& args, const QString& logName);
    TJourneyRun WaitDriver(QProcess& p, const QString& logName, int timeoutMs);

    // Every version of every queue row the portal received from the device, oldest first.
    QVector<TReceivedRow> ReceivedRows(qint64 mdevice);
    // The newest version of each distinct row (device row id) of an order, by row id.
    QVector<TReceivedRow> LatestRows(qint64 mdevice, qint64 morder);
    // Compares what the client acknowledged with the newest version of each queue row
    // and the files the portal received.
    TDelivery CheckDelivery(qint64 mdevice, const TAcks& acks);
    // Appends count fault-service orders (ids first.., streets "Prüfweg 1".. of Dresden,
    // perStreet each) to the scenario copy; before StartPortal.
    bool AddTestOrders(int first, int count, int perStreet);
    // The same for meter exchanges (scenario 1000; streets "Messweg 1".. of Dresden).
    bool AddMeterOrders(int first, int count, int perStreet);
    // PRAGMA integrity_check of the client's databases: empty when all are "ok" (or absent).
    // Names in skip are left out (a file a test damaged on purpose).
    QString ClientIntegrity(const QStringList& skip = {}) const;

    // The import database the portal built last for the device.
    QString LastImport(qint64 mdevice) const;

    // The client runs on an X server of the test's own (started by Prepare) instead
    // of the offscreen platform, so that its screenshots come from the X server.
    bool UseXServer = false;
    QString XDisplay() const { return XServer.Display(); }

    // Extra environment of the client runs (e.g. a short HTTP timeout for one test row).
    QMap<QString, QString> ExtraEnv;

    QString Error;

private:
    static TJourneyFact ParseFact(const QString& line);
    bool CopyTree(const QString& from, const QString& to);

    QTemporaryDir Tmp;
    QString CaFile, CertFile, KeyFile;
    std::unique_ptr<TPortalServer> Server;
    TXvfb XServer;
    int Runs = 0;
};

QString Sha256OfFile(const QString& file);
