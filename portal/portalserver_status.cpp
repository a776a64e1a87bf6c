// The plain HTML status page and the received files behind its thumbnails.
#include "portal/portalserver.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Renders the portal's status page from the report database and serves single received files by
// their id. A page request has its number parsed, then the whole page is built under the report
// lock: each section runs a bounded query, has its values escaped and is laid out as a table, and
// the geocoding section is appended last. The file list links to "/files/<id>", and the file
// handler turns such an id back into a stored name and its content.
QString esc(const QVariant& v) {
    return v.toString().toHtmlEscaped();
}

// Headers are escaped here but cells go in as they are, so that a cell can hold a link or an
// image. Callers must escape every plain value first, through escapedRows or esc. Columns match
// headers by position only and nothing checks it, so a query and its header list have to change
// together.
QString table(const QStringList& headers, const QVector<QStringList>& rows) {
    QString html = QStringLiteral("<table><tr>");
    for (const QString& h : headers)
        html += QStringLiteral("<th>%1</th>").arg(h.toHtmlEscaped());
    html += QStringLiteral("</tr>\n");
    for (const QStringList& r : rows) {
        html += QStringLiteral("<tr>");
        for (const QString& c : r)
            html += QStringLiteral("<td>%1</td>").arg(c); // cells arrive escaped
        html += QStringLiteral("</tr>\n");
    }
    // An empty list still gets one row with a dash, spanning as many columns as there are headers.
    if (rows.isEmpty())
        html += QStringLiteral("<tr><td colspan=\"%1\">–</td></tr>\n").arg(headers.size());
    return html + QStringLiteral("</table>\n");
}

// Turns query rows into cells that table can take as they are. It must not be used for cells that
// already contain markup, since their tags would be escaped and shown as text.
QVector<QStringList> escapedRows(const QVector<TPortalDb::Row>& rows) {
    QVector<QStringList> out;
    for (const auto& r : rows) {
        QStringList cells;
        for (const auto& v : r)
            cells << esc(v);
        out << cells;
    }
    return out;
}

// Judges by the ending of the name alone, in upper or lower case; the content is not looked at. It
// decides between a thumbnail and a plain link in the file list.
bool isImage(const QString& name) {
    const QString n = name.toLower();
    return n.endsWith(QLatin1String(".jpg")) || n.endsWith(QLatin1String(".jpeg")) ||
           n.endsWith(QLatin1String(".png")) || n.endsWith(QLatin1String(".bmp")) || n.endsWith(QLatin1String(".gif"));
}

} // namespace

QString TPortalServer::statusPageHtml(int page) {
    // Read on a connection of its own: the devices' exchanges never wait for a view.
    TPortalState& st = State;
    // Held until the page is finished, including the geocoding section, which works on the same
    // connection. Requests for files take the same lock, so they wait while a page is being built.
    std::lock_guard guard(st.ReportLock());
    TPortalDb& db = st.ReportDb();
    const int devicesPerPage = 100;
    const int devices = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Device")).toInt();
    // Rounds up: 250 devices give (250 + 99) / 100 = 3 pages. Without devices it is still one
    // page, which also keeps the upper limit of the clamp below from falling under its lower one.
    const int pages = std::max(1, (devices + devicesPerPage - 1) / devicesPerPage);
    // The number comes from the address line, so it can be anything. With three pages, 9 becomes 3
    // and 0 or -5 becomes 1, which keeps the offset in the device query from going negative.
    page = std::clamp(page, 1, pages);
    const TScenario sc = scenario();
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>Tamber Portal</title>"
        "<style>body{font-family:sans-serif;font-size:14px;margin:8px}table{border-collapse:collapse;margin-bottom:"
        "16px}"
        "td,th{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}th{background:#e8eef8}"
        "img{max-width:96px;max-height:96px}</style></head><body>\n");
    html += QStringLiteral("<h1>Tamber Portal</h1><p>Szenario <b>%1</b> · Transfer-Adresse <code>%2</code> · "
                           "Mandant %3</p>\n")
                .arg(sc.Name.toHtmlEscaped(), webToolsUrl().toHtmlEscaped())
                .arg(sc.Tenant);
    html += AutoApprove ? QStringLiteral("<p><b>Demo-Schalter --auto-approve ist an:</b> jedes Gerät, das sich "
                                         "anmeldet, wird sofort freigegeben. Nur für Demos und Tests.</p>\n")
                        : QStringLiteral("<p>Freigabe neuer Geräte: von Hand (<code>tamber-portal approve</code>).</p>\n");

    // Every value a device sent is cut short and every list bounded, so a view
    // stays small whatever the devices uploaded; the devices come in pages.
    html += QStringLiteral("<h2>Geräte (%1, Seite %2 von %3)</h2>\n").arg(devices).arg(page).arg(pages);
    if (pages > 1) {
        QStringList links;
        // The current page is shown in bold and without a link. The links carry only the query
        // part, so they work under whatever path the page was opened.
        for (int p = 1; p <= pages; ++p)
            links << (p == page ? QStringLiteral("<b>%1</b>").arg(p)
                                : QStringLiteral("<a href=\"?page=%1\">%1</a>").arg(p));
        html += QStringLiteral("<p>Seiten: %1</p>\n").arg(links.join(QLatin1Char(' ')));
    }
    // Page 3 skips (3 - 1) * 100 = 200 devices; ordering by Id keeps the pages from overlapping.
    // The accuracy is appended to the position only when there is one, as in "48.1,11.5 (±12 m)".
    // The subqueries count exports, rows and files for each device listed.
    html += table({"MDevice", "GUID", "Name", "Firma", "Mandant", "Konfiguration", "Freigegeben", "Angemeldet",
                   "Letzter Transfer", "Adresse", "Position", "Exporte", "Zeilen", "Dateien"},
                  escapedRows(db.Query(QStringLiteral(
                      "SELECT d.Id,substr(d.Guid,1,40),substr(d.Name,1,80),substr(d.Company,1,80),d.Tenant,"
                      "substr(d.Configuration,1,40),CASE d.Approved WHEN 1 THEN 'ja' ELSE 'nein' END,d.Registered,"
                      "d.LastTransfer,substr(d.LastAddress,1,60),substr(d.LastPosition,1,60)||"
                      "CASE WHEN COALESCE(d.LastPositionAccuracy,'')='' THEN '' "
                      "ELSE ' (±'||substr(d.LastPositionAccuracy,1,12)||' m)' END,"
                      "(SELECT COUNT(*) FROM Export e WHERE e.Device=d.Id),"
                      "(SELECT COUNT(*) FROM ExportRow r WHERE r.Device=d.Id),"
                      "(SELECT COUNT(*) FROM ReceivedFile f WHERE f.Device=d.Id) FROM Device d ORDER BY d.Id "
                      "LIMIT ?1 OFFSET ?2"),
                      {devicesPerPage, (page - 1) * devicesPerPage})));

    html += QStringLiteral("<h2>Empfangene Exporte (neueste 20)</h2>\n");
    html += table({"Id", "Gerät", "Empfangen", "Exportzeit", "Bytes", "Zeilen", "neu", "Datei"},
                  escapedRows(db.Query(QStringLiteral("SELECT Id,Device,Received,substr(ExportTime,1,30),Size,Rows,"
                                                      "NewRows,StoredFile FROM Export ORDER BY Id DESC LIMIT 20"))));

    html += QStringLiteral("<h2>Empfangene Zeilen (neueste 50)</h2>\n");
    // The Id column shows RowId, while the newest rows are picked by the table's own Id, that is,
    // by the order in which they were stored.
    html += table({"Gerät", "Id", "Auftrag", "DType", "Offset1", "Offset2", "Value1", "Value2", "Value3", "Value4",
                   "Value5", "Status", "Mitarbeiter", "Erstellt"},
                  escapedRows(db.Query(QStringLiteral(
                      "SELECT Device,RowId,MOrder,DType,Offset1,Offset2,substr(Value1,1,120),substr(Value2,1,120),"
                      "substr(Value3,1,120),substr(Value4,1,120),substr(Value5,1,120),substr(Status,1,20),"
                      "substr(Employee,1,20),substr(Created,1,30) FROM ExportRow ORDER BY Id DESC LIMIT 50"))));

    html += QStringLiteral("<h2>Empfangene Dateien</h2>\n");
    QVector<QStringList> files;
    // These rows are assembled by hand because the first cell is markup. StoredFile, the last
    // column, is read only to choose between thumbnail and link and is not shown.
    for (const auto& r : db.Query(QStringLiteral("SELECT Id,Device,MOrder,RowId,DType,substr(Value1,1,120),Size,Sha256,"
                                                 "Received,StoredFile FROM ReceivedFile ORDER BY Id DESC LIMIT 100"))) {
        const QString id = esc(r[0]);
        const QString link = QStringLiteral("/files/%1").arg(id);
        // The thumbnail loads the full file through its link and is merely scaled down by the
        // page's style, so no separate preview files are needed.
        const QString thumb = isImage(r[9].toString())
                                  ? QStringLiteral("<a href=\"%1\"><img src=\"%1\" alt=\"\"></a>").arg(link)
                                  : QStringLiteral("<a href=\"%1\">öffnen</a>").arg(link);
        // Each value passes esc on its own, as table will not do it. The checksum is cut to its
        // first 16 characters, enough to compare by eye.
        files << QStringList{thumb,     id,        esc(r[1]),
                             esc(r[2]), esc(r[3]), esc(r[4]),
                             esc(r[5]), esc(r[6]), esc(r[7].toString().left(16)),
                             esc(r[8])};
    }
    html += table(
        {"Vorschau", "Id", "Gerät", "Auftrag", "Zeile", "DType", "Pfad am Gerät", "Bytes", "SHA-256", "Empfangen"},
        files);

    html += QStringLiteral("<h2>Angeforderte Dateien</h2>\n");
    html += table({"Gerät", "Zeile", "Auftrag", "Pfad am Gerät", "Angefordert", "Erhalten"},
                  escapedRows(db.Query(QStringLiteral("SELECT Device,RowId,MOrder,substr(Value1,1,120),Requested,"
                                                      "Fulfilled FROM FileRequest ORDER BY Id DESC LIMIT 50"))));

    html += QStringLiteral("<h2>Auftragsstatus von Geräten</h2>\n");
    html +=
        table({"Auftrag", "Status", "Erledigt", "Plantermin", "Breite", "Länge", "Qualität", "Gerät", "Geändert"},
              escapedRows(db.Query(QStringLiteral("SELECT MOrder,substr(Status1,1,40),substr(FinishTime,1,30),"
                                                  "substr(PlTime,1,30),substr(Lat,1,40),substr(Lon,1,40),LonLatQuality,"
                                                  "Device,Updated FROM OrderState ORDER BY Updated DESC LIMIT 100"))));

    html += QStringLiteral("<h2>Geocodierung</h2>\n");
    // Joining with || yields NULL as soon as one part is NULL, so the optional Town2 is replaced
    // by an empty text to keep the rest of the address. State 0 reads as open, 1 as handed out and
    // any other value as done.
    html +=
        table({"Job", "Mandant", "Id", "Tabelle", "Adresse", "Stand"},
              escapedRows(db.Query(QStringLiteral(
                  "SELECT Id,Tenant,substr(RecordId,1,40),substr(TableFlag,1,20),substr(Country||' '||ZipCode||' '||"
                  "Town||' '||COALESCE(Town2,'')||', '||Street||' '||HNr,1,200),CASE State WHEN 0 THEN 'offen' "
                  "WHEN 1 THEN 'ausgegeben' ELSE 'erledigt' END FROM GeoJob ORDER BY Id DESC LIMIT 50"))));
    html += table({"Ergebnis", "Job", "Id", "Tabelle", "Breite", "Länge", "Qualität", "Empfangen"},
                  escapedRows(db.Query(QStringLiteral("SELECT Id,Job,substr(RecordId,1,40),substr(TableFlag,1,20),"
                                                      "substr(Lat,1,40),substr(Lon,1,40),substr(Quality,1,20),Received "
                                                      "FROM GeoResult ORDER BY Id DESC LIMIT 50"))));
    // Gets the connection locked above and the scenario already shown in the page's heading.
    html += geocodingStatusHtml(db, sc);
    html += QStringLiteral("</body></html>\n");
    return html;
}

void TPortalServer::handleStatusPage(const httplib::Request& req, httplib::Response& res) {
    // Text that is no number turns into 0, which statusPageHtml raises to page 1, so a bad value
    // needs no error answer.
    const int page = req.has_param("page") ? QString::fromStdString(req.get_param_value("page")).toInt() : 1;
    res.set_content(statusPageHtml(page).toStdString(), "text/html; charset=utf-8");
}

// Relies on the route's pattern to supply the id as its first capture group. The stored name is
// taken from the database and never from the request.
void TPortalServer::handleFile(const httplib::Request& req, httplib::Response& res) {
    const qint64 id = QString::fromStdString(req.matches[1].str()).toLongLong();
    QString stored;
    {
        // The lock covers the lookup only. The block ends before the file is read, so a large file
        // does not hold up the status page or other lookups.
        std::lock_guard guard(State.ReportLock());
        stored = State.ReportDb().Scalar(QStringLiteral("SELECT StoredFile FROM ReceivedFile WHERE Id=?1"), {id}).toString();
    }
    QFile f(QDir(State.DataDir()).filePath(stored));
    // An unknown id leaves the name empty, and the path would then be the data folder itself. That
    // case and a file missing from the disk both answer 404.
    if (stored.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    // The type follows from the ending of the stored name, ignoring case. Endings not listed are
    // sent as plain binary data, which browsers usually offer as a download.
    const QString suffix = QFileInfo(stored).suffix().toLower();
    const char* type = suffix == QLatin1String("png")                                        ? "image/png"
                       : (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) ? "image/jpeg"
                       : suffix == QLatin1String("bmp")                                      ? "image/bmp"
                                                        : "application/octet-stream";
    res.set_content(f.readAll().toStdString(), type);
}
