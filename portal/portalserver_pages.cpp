// Web pages for the web browser elements of the scenario's screens: the files
// of the scenario's "web" folder, served under "/web/<name>" (also below the
// transfer endpoint, so a screen can open "#SysData8#/web/<name>").
#include "portal/portalserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <httplib.h>

void TPortalServer::installPageRoutes() {
    httplib::Server& s = *Server;
    const std::string base = Options.BasePath.toStdString();
    // Only plain lower-case names: no path ever leaves the folder.
    const std::string name = R"(/web/([a-z0-9_-]+\.(html|pdf|png|css)))";
    s.Get(name, [this](const httplib::Request& q, httplib::Response& r) { handlePage(q, r); });
    s.Get(base + name, [this](const httplib::Request& q, httplib::Response& r) { handlePage(q, r); });
}

void TPortalServer::handlePage(const httplib::Request& req, httplib::Response& res) {
    const QString name = QString::fromStdString(req.matches[1].str());
    const QString suffix = QString::fromStdString(req.matches[2].str());
    QFile f(QDir(Options.ScenarioDir).filePath(QStringLiteral("web/") + name));
    if (!f.open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    const char* type = suffix == QLatin1String("html")  ? "text/html; charset=utf-8"
                       : suffix == QLatin1String("pdf") ? "application/pdf"
                       : suffix == QLatin1String("png") ? "image/png"
                                                        : "text/css; charset=utf-8";
    res.set_header("Cache-Control", "no-store");
    res.set_content(f.readAll().toStdString(), type);
}
