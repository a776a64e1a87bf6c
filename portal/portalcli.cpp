/*
 * Turns a command line into one portal command and an exit code. RunPortalCli takes the first
 * argument as the command, parse sorts the rest into a TArgs, and the chosen cmd function reads
 * its settings from there. Commands on stored state open it through openState, while serve hands
 * the folder and database to the server; lint and build-import work on a scenario alone. Exit code
 * 2 stands for a wrong command line and 1 for work that failed, including lint errors and a
 * missing --data in openState.
 */
#include "portal/portalcli.h"

#include "portal/geogazetteer.h"
#include "portal/importbuilder.h"
#include "portal/portalserver.h"
#include "portal/scenario.h"
#include "portal/scenariolint.h"

#include <QDir>
#include <QTextStream>
#include <csignal>
#include <pthread.h>

namespace {

// Printed to out for help or an empty command line, and to err after an unknown command.
// ParseFaultSpec reads the fault exchanges and keys named at the end, so change both together.
const char* const kUsage = R"(usage:
  tamber-portal serve --data DIR --scenario DIR [--host 127.0.0.1] [--port 0]
                      [--https --cert FILE --key FILE] [--base /tools/webtools.dll]
                      [--public-url URL] [--auto-approve] [--fault EXCHANGE:key=value,...]... [--quiet]
                      [--request-deadline SECONDS] [--first-line-deadline SECONDS] [--force]
                      [--db postgresql://...]
  tamber-portal lint SCENARIO_DIR
  tamber-portal build-import --scenario DIR --out FILE [--device N] [--tenant N]
                      [--configuration C] [--url URL] [--force]
  tamber-portal devices --data DIR
  tamber-portal approve --data DIR DEVICE [--tenant N]
  tamber-portal request-file --data DIR DEVICE ROW_ID
  tamber-portal geocode-jobs add --data DIR --tenant N --id ID --country C --zip Z --town T
                      [--town2 T2] --street S --hnr H [--flag TABLE]
  tamber-portal geocode-jobs add-orders --data DIR --scenario DIR [--tenant N]
  tamber-portal geocode-jobs list --data DIR
DEVICE is the device GUID, its MDevice number or its configuration number.
--db postgresql://... keeps the state in PostgreSQL (every command takes it; several serve
processes may share the database and one --data folder); without it DIR/portal.sdb.
Fault exchanges: check enrol import upload file geocode-get geocode-post;
keys: status=N delay=MS drop=BYTES body=empty|truncated|notzlib|otherdevice|notsqlite times=N.
serve and build-import refuse a scenario with lint errors; --force uses it anyway, with a warning.
)";

// Options that take no value. A new one has to be listed here, or parse takes the next argument as
// its value: without the entry for --quiet, "--quiet --force" would store "--force" as the value
// of --quiet and lose the flag.
const QStringList kFlags = {"--https", "--auto-approve", "--quiet", "--force"};

// Names keep their leading dashes. Options is a multimap so that --fault can be repeated.
struct TArgs {
    QStringList Positional;
    QMultiMap<QString, QString> Options;
    QStringList Flags;
    QString Error;

    // With a repeated option the last one wins, as value() returns the newest entry: "--port 80
    // --port 90" gives 90.
    QString Opt(const QString& name, const QString& def = {}) const { return Options.value(name, def); }
};

// For "--data d 7 --tenant 2" the result is Positional {7} and Options {--data: d, --tenant: 2}.
// Names are not checked, so an option that no command reads is stored and has no effect. An option
// at the end without its value sets Error and stops the loop.
TArgs parse(const QStringList& args) {
    TArgs a;
    for (int i = 0; i < args.size(); ++i) {
        const QString& s = args[i];
        if (kFlags.contains(s)) {
            a.Flags << s;
        } else if (s.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) {
                a.Error = QStringLiteral("%1 needs a value").arg(s);
                break;
            }
            // Stepping i here consumes the value, so the loop does not meet it again as a
            // positional.
            a.Options.insert(s, args[++i]);
        } else {
            a.Positional << s;
        }
    }
    return a;
}

// --data is required even when --db names a PostgreSQL database. An absent --db reaches Open as an
// empty string.
bool openState(const TArgs& a, TPortalState& state, QTextStream& err) {
    const QString dir = a.Opt(QStringLiteral("--data"));
    if (dir.isEmpty()) {
        err << "--data DIR is required\n";
        return false;
    }
    QString e;
    if (!state.Open(dir, a.Opt(QStringLiteral("--db")), &e)) {
        err << "cannot open the portal state: " << e << "\n";
        return false;
    }
    return true;
}

// Checks the options first, then blocks the signals, sets the faults, starts the server and waits
// for a signal to stop it. A wrong option therefore returns 2 before a server object exists; only
// a bad --fault is found later, still before start.
int cmdServe(const TArgs& a, QTextStream& out, QTextStream& err) {
    TPortalOptions o;
    o.DataDir = a.Opt(QStringLiteral("--data"));
    o.Database = a.Opt(QStringLiteral("--db"));
    o.ScenarioDir = a.Opt(QStringLiteral("--scenario"));
    // Passing the field's own value as the fallback keeps the default from TPortalOptions when the
    // option is absent.
    o.Host = a.Opt(QStringLiteral("--host"), o.Host);
    o.Port = a.Opt(QStringLiteral("--port"), QStringLiteral("0")).toInt();
    o.Https = a.Flags.contains(QStringLiteral("--https"));
    o.CertFile = a.Opt(QStringLiteral("--cert"));
    o.KeyFile = a.Opt(QStringLiteral("--key"));
    o.BasePath = a.Opt(QStringLiteral("--base"), o.BasePath);
    o.PublicUrl = a.Opt(QStringLiteral("--public-url"));
    o.AutoApprove = a.Flags.contains(QStringLiteral("--auto-approve"));
    o.LogToStderr = !a.Flags.contains(QStringLiteral("--quiet"));
    o.Force = a.Flags.contains(QStringLiteral("--force"));
    // Read only when given, so that the default in TPortalOptions stands otherwise. Fractions are
    // accepted: 1.5 becomes 1500 ms. The upper bound of 86400 seconds gives 86400000 ms, which
    // fits an int.
    if (a.Options.contains(QStringLiteral("--request-deadline"))) {
        bool ok = false;
        const double seconds = a.Opt(QStringLiteral("--request-deadline")).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 86400) {
            err << "--request-deadline needs seconds (0 < S <= 86400)\n";
            return 2;
        }
        o.RequestDeadlineMs = static_cast<int>(seconds * 1000);
    }
    if (a.Options.contains(QStringLiteral("--first-line-deadline"))) {
        bool ok = false;
        const double seconds = a.Opt(QStringLiteral("--first-line-deadline")).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 86400) {
            err << "--first-line-deadline needs seconds (0 < S <= 86400)\n";
            return 2;
        }
        o.FirstLineDeadlineMs = static_cast<int>(seconds * 1000);
    }
    if (o.DataDir.isEmpty() || o.ScenarioDir.isEmpty()) {
        err << "serve needs --data DIR and --scenario DIR\n";
        return 2;
    }
    if (o.Https && (o.CertFile.isEmpty() || o.KeyFile.isEmpty())) {
        err << "--https needs --cert FILE and --key FILE\n";
        return 2;
    }
    // Signals are taken by this thread only; the server threads inherit the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Built after the mask is set: in a thread with SIGTERM unblocked, the default action would
    // end the process before stop() could run.
    TPortalServer server(o);
    // values() returns the newest entry first, so the specs reach setFault in the reverse of their
    // order on the command line. They are set before start, so they are in place for the first
    // request.
    for (const QString& spec : a.Options.values(QStringLiteral("--fault"))) {
        TPortalExchange ex;
        TPortalFault f;
        QString e;
        if (!ParseFaultSpec(spec, ex, f, &e)) {
            err << "--fault " << spec << ": " << e << "\n";
            return 2;
        }
        server.setFault(ex, f);
    }
    QString e;
    if (!server.start(&e)) {
        err << e << "\n";
        return 1;
    }
    // Linted after start, on the scenario the server holds. The result is only a warning here and
    // does not change the exit code.
    if (o.Force) {
        const QStringList problems = LintScenario(server.scenario());
        if (!problems.isEmpty())
            err << "warning: --force: serving " << o.ScenarioDir << " with " << problems.size()
                << " lint error(s); devices may not be able to use it\n";
        err.flush();
    }
    out << "listening on " << server.baseUrl() << "\n";
    out << "transfer endpoint " << server.webToolsUrl() << "\n";
    // sigwait blocks next, so without the flush the two addresses could stay in the buffer, unseen
    // by a script waiting for them.
    out.flush();
    int sig = 0;
    // A signal that came during start is still pending because of the mask, and ends this wait at
    // once.
    sigwait(&set, &sig);
    server.stop();
    return 0;
}

// The problems are this command's result, so they go to out, one on each line; err only gets the
// usage mistake. The exit code is 0 only when the lint finds nothing, which lets a script test for
// it.
int cmdLint(const TArgs& a, QTextStream& out, QTextStream& err) {
    if (a.Positional.size() != 1) {
        err << "lint needs the scenario folder\n";
        return 2;
    }
    TScenario sc;
    LoadScenario(a.Positional.first(), sc);
    const QStringList problems = LintScenario(sc);
    for (const QString& p : problems)
        out << p << "\n";
    if (problems.isEmpty()) {
        int rows = 0;
        // Summed over the screens: two screens with 3 and 5 rows report 8 definition rows.
        for (const auto& s : sc.Screens)
            rows += s.Rows.size();
        out << QStringLiteral("%1: clean (%2 screens, %3 definition rows, %4 data rows)\n")
                   .arg(a.Positional.first())
                   .arg(sc.Screens.size())
                   .arg(rows)
                   .arg(sc.Records.size());
        return 0;
    }
    return 1;
}

// A scenario that does not load stops the build even with --force; lint errors stop it only
// without --force. The problems are printed in both cases.
int cmdBuildImport(const TArgs& a, QTextStream& out, QTextStream& err) {
    const QString dir = a.Opt(QStringLiteral("--scenario"));
    const QString file = a.Opt(QStringLiteral("--out"));
    if (dir.isEmpty() || file.isEmpty()) {
        err << "build-import needs --scenario DIR and --out FILE\n";
        return 2;
    }
    TScenario sc;
    if (!LoadScenario(dir, sc)) {
        for (const QString& e : sc.Errors)
            err << e << "\n";
        return 1;
    }
    const QStringList problems = LintScenario(sc);
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            err << p << "\n";
        if (!a.Flags.contains(QStringLiteral("--force"))) {
            err << "build-import: the scenario has lint errors; --force builds it anyway\n";
            return 1;
        }
        err << "warning: --force: building an import with " << problems.size() << " lint error(s)\n";
    }
    TImportIdentity id;
    id.MDevice = a.Opt(QStringLiteral("--device"), QStringLiteral("1")).toLongLong();
    // The tenant comes from the scenario unless the command line overrides it.
    id.Tenant = a.Opt(QStringLiteral("--tenant"), QString::number(sc.Tenant)).toInt();
    id.DisplayName = sc.Name;
    id.IniFile = sc.IniFile;
    // Derived from the device number when not given: device 1 gets configuration 1001, device 7
    // gets 1007. MDevice must therefore be set first.
    id.Configuration = a.Opt(QStringLiteral("--configuration"), QString::number(1000 + id.MDevice));
    id.TransferUrl = a.Opt(QStringLiteral("--url"), QStringLiteral("https://127.0.0.1/tools/webtools.dll"));
    QString e;
    if (!BuildImportDatabase(sc, id, TImportExtras(), file, &e)) {
        err << "build-import: " << e << "\n";
        return 1;
    }
    out << "wrote " << file << "\n";
    return 0;
}

// Prints a header and one tab-separated line per device. The fields are written in the order of
// the header, so a new column has to be added in both places.
int cmdDevices(const TArgs& a, QTextStream& out, QTextStream& err) {
    TPortalState st;
    if (!openState(a, st, err))
        return 1;
    out << "MDevice\tGUID\tName\tCompany\tTenant\tConfiguration\tApproved\tLastTransfer\n";
    for (const auto& d : st.Devices())
        out << d.MDevice << "\t" << d.Guid << "\t" << d.Name << "\t" << d.Company << "\t" << d.Tenant << "\t"
            << d.Configuration << "\t" << (d.Approved ? "yes" : "no") << "\t" << d.LastTransfer << "\n";
    return 0;
}

// The arguments are checked before the state is opened, so a wrong command line leaves the data
// folder alone.
int cmdApprove(const TArgs& a, QTextStream& out, QTextStream& err) {
    TPortalState st;
    if (a.Positional.size() != 1) {
        err << "approve needs one DEVICE\n";
        return 2;
    }
    if (!openState(a, st, err))
        return 1;
    QString e;
    if (!st.Approve(a.Positional.first(), a.Opt(QStringLiteral("--tenant"), QStringLiteral("0")).toInt(), &e)) {
        err << e << "\n";
        return 1;
    }
    // Looked up again after Approve, so the printed tenant-independent fields, such as the
    // configuration number, are those stored once it has succeeded.
    const auto d = st.FindDevice(a.Positional.first());
    out << "approved device " << d->MDevice << " (" << d->Guid << "), configuration " << d->Configuration << "\n";
    return 0;
}

int cmdRequestFile(const TArgs& a, QTextStream& out, QTextStream& err) {
    TPortalState st;
    bool ok = false;
    // value(1) gives an empty string when ROW_ID is missing, which fails to convert and leaves ok
    // false. The size test below also turns away extra arguments.
    const qint64 row = a.Positional.value(1).toLongLong(&ok);
    if (a.Positional.size() != 2 || !ok) {
        err << "request-file needs DEVICE and ROW_ID\n";
        return 2;
    }
    if (!openState(a, st, err))
        return 1;
    QString e;
    if (!st.RequestFile(a.Positional.first(), row, &e)) {
        err << e << "\n";
        return 1;
    }
    out << "requested row " << row << " again; the next import asks the device for it\n";
    return 0;
}

// The first positional picks the action. The state is opened before that choice because the
// actions share it, so --data is needed for each of them.
int cmdGeocodeJobs(const TArgs& a, QTextStream& out, QTextStream& err) {
    const QString sub = a.Positional.value(0);
    TPortalState st;
    if (!openState(a, st, err))
        return 1;
    if (sub == QLatin1String("list")) {
        // This branch queries Db() directly, so it takes the state's lock itself and holds it
        // until the list is printed.
        std::lock_guard guard(st.Lock());
        out << "Job\tTenant\tId\tTable\tAddress\tState\n";
        // The address parts are joined in SQL into one column, such as "D 12345 Town, Street 5",
        // so r[4] is the address and r[5] the state. A NULL in one part makes the whole address
        // NULL.
        for (const auto& r : st.Db().Query(QStringLiteral(
                 "SELECT Id,Tenant,RecordId,TableFlag,Country||' '||ZipCode||' '||Town||', '||Street||' '||HNr,State "
                 "FROM GeoJob ORDER BY Id")))
            out << r[0].toString() << "\t" << r[1].toString() << "\t" << r[2].toString() << "\t" << r[3].toString()
                << "\t" << r[4].toString() << "\t" << r[5].toString() << "\n";
        return 0;
    }
    if (sub == QLatin1String("add")) {
        TGeoJob j;
        j.Tenant = a.Opt(QStringLiteral("--tenant")).toInt();
        j.RecordId = a.Opt(QStringLiteral("--id"));
        j.Country = a.Opt(QStringLiteral("--country"), QStringLiteral("D"));
        j.ZipCode = a.Opt(QStringLiteral("--zip"));
        j.Town = a.Opt(QStringLiteral("--town"));
        j.Town2 = a.Opt(QStringLiteral("--town2"));
        j.Street = a.Opt(QStringLiteral("--street"));
        j.HNr = a.Opt(QStringLiteral("--hnr"));
        j.TableFlag = a.Opt(QStringLiteral("--flag"), QStringLiteral("MOrder"));
        // toInt gives 0 for a missing or non-numeric tenant, so one test covers both. Zip code,
        // street and house number may stay empty.
        if (j.Tenant <= 0 || j.RecordId.isEmpty() || j.Town.isEmpty()) {
            err << "geocode-jobs add needs --tenant, --id and --town\n";
            return 2;
        }
        out << "job " << st.AddGeoJob(j) << "\n";
        return 0;
    }
    if (sub == QLatin1String("add-orders")) {
        TScenario sc;
        if (!LoadScenario(a.Opt(QStringLiteral("--scenario")), sc)) {
            for (const QString& e : sc.Errors)
                err << e << "\n";
            return 1;
        }
        // Without --tenant the jobs go to the scenario's own tenant. The count printed is what
        // AddOrderGeoJobs returns.
        const int n = AddOrderGeoJobs(st, sc, a.Opt(QStringLiteral("--tenant"), QString::number(sc.Tenant)).toInt());
        out << n << " jobs added\n";
        return 0;
    }
    err << "geocode-jobs: add, add-orders or list\n";
    return 2;
}

} // namespace

// Expects the arguments without the program name, as main passes them. An empty command line
// prints the usage but returns 2, so a script notices the mistake, while asking for help returns
// 0.
int RunPortalCli(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("help")) {
        out << kUsage;
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString cmd = arguments.first();
    const TArgs a = parse(arguments.mid(1));
    // A parse error ends the run here, so no command sees half-read arguments.
    if (!a.Error.isEmpty()) {
        err << a.Error << "\n";
        return 2;
    }
    if (cmd == QLatin1String("serve"))
        return cmdServe(a, out, err);
    if (cmd == QLatin1String("lint"))
        return cmdLint(a, out, err);
    if (cmd == QLatin1String("build-import"))
        return cmdBuildImport(a, out, err);
    if (cmd == QLatin1String("devices"))
        return cmdDevices(a, out, err);
    if (cmd == QLatin1String("approve"))
        return cmdApprove(a, out, err);
    if (cmd == QLatin1String("request-file"))
        return cmdRequestFile(a, out, err);
    if (cmd == QLatin1String("geocode-jobs"))
        return cmdGeocodeJobs(a, out, err);
    err << "unknown command " << cmd << "\n" << kUsage;
    return 2;
}
