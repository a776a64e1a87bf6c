// The reference geocoder (a Nominatim-compatible "/geocoder/search" and
// "/geocoder/reverse" answering from the scenario's order addresses) and the
// status page's geocoding section: a plot per town of the addresses, the
// geocoded points and the devices' last positions, and the tables behind it.
#include "portal/geogazetteer.h"
#include "portal/portalserver.h"

#include <httplib.h>

#include <QMap>
#include <cmath>

namespace {

// Answers geocoding queries over HTTP from the scenario's own addresses and renders the map and
// tables that set those addresses against received results and device positions. Both routes build
// a gazetteer from the current scenario for each request, look the place up and hand the outcome,
// found or not, to a JSON function. The status section collects its points town by town, in the
// order addresses, geocoded results, devices, and draws only once that collection is complete,
// because a plot's scale depends on the points in it. Positions read from the database pass
// ParsePosition before they are used as coordinates.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing parameter and an empty one both come back as an empty string, so the handlers need
// only one check for the two cases.
QString Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? qs(req.get_param_value(name)) : QString();
}

// One mark in a town's plot. Quality and the From pair matter only for geocoded points; left at
// 0,0, the From pair means that no scenario coordinate is known.
struct TPlotPoint {
    double Lat = 0, Lon = 0;
    QString Kind; // "address", "geocoded", "device"
    QString Title;
    int Quality = 0;
    double FromLat = 0, FromLon = 0; // the scenario's coordinate of a geocoded point
};

// The limits are inclusive and tested from the top: 2047 is green, 1792 to 2046 yellow, anything
// less red. The legend in geocodingStatusHtml names the same limits and must change with them.
QString QualityColour(int quality) {
    if (quality >= 2047)
        return QStringLiteral("#2e7d32");
    if (quality >= 1792)
        return QStringLiteral("#f9a825");
    return QStringLiteral("#c62828");
}

// One town: an equirectangular projection of its box, 10 % margin.
QString TownSvg(const QString& town, const QList<TPlotPoint>& points) {
    // The list must hold at least one point, since the box starts inverted and only points turn it
    // round. The caller keeps to this by creating a town's entry only when it appends a point.
    constexpr double w = 360, h = 260;
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (const auto& p : points) {
        minLat = std::min(minLat, p.Lat), maxLat = std::max(maxLat, p.Lat);
        minLon = std::min(minLon, p.Lon), maxLon = std::max(maxLon, p.Lon);
    }
    // A degree of longitude shrinks with the cosine of the latitude. Scaling by the cosine at the
    // box's middle keeps distances east and north comparable: at 60 degrees, 0.01 degrees of
    // longitude counts as 0.005.
    const double kx = std::cos((minLat + maxLat) / 2 * M_PI / 180);
    // The minimum span of 0.002 degrees, about 220 m, avoids a division by zero when a town has a
    // single point or all its points coincide.
    double spanX = std::max((maxLon - minLon) * kx, 0.002), spanY = std::max(maxLat - minLat, 0.002);
    // Pixels per degree of latitude, taken from the tighter direction so that the whole box fits.
    // A single point gives min(320 / 0.002, 210 / 0.002) = 105000, which is also the largest scale
    // possible.
    const double scale = std::min((w - 40) / spanX, (h - 50) / spanY);
    const double cx = (minLon + maxLon) / 2, cy = (minLat + maxLat) / 2;
    auto X = [&](double lon) { return w / 2 + (lon - cx) * kx * scale; };
    // SVG's y axis points down, so the latitude is subtracted to put north at the top. The centre
    // lies at 140 instead of 130 to leave room for the town's name; marks fall between y 35 and
    // 245, above the scale bar.
    auto Y = [&](double lat) { return (h + 20) / 2 - (lat - cy) * scale; };
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %1 %2\" style=\"border:1px solid #bbb;margin:0 8px 8px 0;"
                                 "background:#fbfbf7\"><text x=\"8\" y=\"16\" font-size=\"13\" "
                                 "font-weight=\"bold\">%3</text>")
                      .arg(w)
                      .arg(h)
                      .arg(town.toHtmlEscaped());
    // 200 m scale bar
    const double bar = 200 * scale / 111320.0;
    // The bar ends 12 px from the right edge and grows to the left. At the largest scale of 105000
    // it is 200 * 105000 / 111320, about 189 px, so it stays inside the 360 px width.
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#333\" stroke-width=\"2\"/>"
                          "<text x=\"%1\" y=\"%4\" font-size=\"10\">200 m</text>")
               .arg(w - 12 - bar)
               .arg(h - 10)
               .arg(w - 12)
               .arg(h - 14);
    // Marks are painted in list order, later ones on top. As the caller adds addresses first and
    // devices last, a device mark stays visible over an address at the same spot.
    for (const auto& p : points) {
        const QString title = QStringLiteral("<title>%1</title>").arg(p.Title.toHtmlEscaped());
        if (p.Kind == QLatin1String("address")) {
            svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3\" fill=\"none\" stroke=\"#777\">%3</circle>")
                       .arg(X(p.Lon), 0, 'f', 1)
                       .arg(Y(p.Lat), 0, 'f', 1)
                       .arg(title);
        } else if (p.Kind == QLatin1String("geocoded")) {
            // Points assigned to a town only by distance have no scenario coordinate and get no
            // dashed line. Where there is one, it is also an address point of the same town, so
            // the line's start lies inside the box.
            if (p.FromLat != 0 || p.FromLon != 0)
                svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"#999\" "
                                      "stroke-dasharray=\"2,2\"/>")
                           .arg(X(p.FromLon), 0, 'f', 1)
                           .arg(Y(p.FromLat), 0, 'f', 1)
                           .arg(X(p.Lon), 0, 'f', 1)
                           .arg(Y(p.Lat), 0, 'f', 1);
            svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"4.5\" fill=\"%3\" fill-opacity=\"0.8\">%4</circle>")
                       .arg(X(p.Lon), 0, 'f', 1)
                       .arg(Y(p.Lat), 0, 'f', 1)
                       .arg(QualityColour(p.Quality), title);
        } else {
            const double x = X(p.Lon), y = Y(p.Lat);
            // The label goes to the left of a mark near the right edge.
            const bool left = x > w - 80;
            // The triangle's tip is 6 px above the position and its base 4 px below. The label is
            // the title up to its first colon, so "Gerät 7: 12:30" is labelled "Gerät 7" while the
            // tooltip keeps the full text.
            svg += QStringLiteral("<path d=\"M%1 %2 l6 10 h-12 z\" fill=\"#1565c0\">%3</path>"
                                  "<text x=\"%4\" y=\"%5\" font-size=\"10\" fill=\"#1565c0\"%7>%6</text>")
                       .arg(x, 0, 'f', 1)
                       .arg(y - 6, 0, 'f', 1)
                       .arg(title)
                       .arg(left ? x - 8 : x + 8, 0, 'f', 1)
                       .arg(y + 4, 0, 'f', 1)
                       .arg(p.Title.section(QLatin1Char(':'), 0, 0).toHtmlEscaped(),
                            left ? QStringLiteral(" text-anchor=\"end\"") : QString());
        }
    }
    return svg + QStringLiteral("</svg>");
}

// Reads "lat,lon" with decimal points; spaces around the numbers are allowed. Returns false for
// anything but two numbers in range, and also for 0,0, which counts as no position. After a false
// result lat and lon may already be overwritten, so callers must not use them.
bool ParsePosition(const QString& text, double& lat, double& lon) {
    const QStringList parts = text.split(QLatin1Char(','));
    // A decimal comma is caught here: "48,1,11,5" splits into four parts and is refused instead of
    // being read as a wrong place.
    if (parts.size() != 2)
        return false;
    bool a = false, b = false;
    lat = parts[0].trimmed().toDouble(&a);
    lon = parts[1].trimmed().toDouble(&b);
    return a && b && (lat != 0 || lon != 0) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

} // namespace

// Adds no separator, so baseUrl() has to end with a slash for the address to lead to the routes
// below.
QString TPortalServer::geocoderUrl() const {
    return baseUrl() + QStringLiteral("geocoder");
}

// The handlers capture this, so the portal object must live as long as the server can still call
// them.
void TPortalServer::installGeocoderRoutes(httplib::Server& s) {
    s.Get("/geocoder/search", [this](const httplib::Request& req, httplib::Response& res) {
        const TGeoGazetteer gazetteer(scenario());
        QString street = Param(req, "street"), city = Param(req, "city");
        // The free form counts only when both street and city are empty; otherwise q is ignored.
        // Without a comma, the whole text is the street and the city stays empty. Postal code and
        // country still come from their own parameters.
        if (street.isEmpty() && city.isEmpty() && req.has_param("q")) {
            // Free form "street number, [town part, ]postal code town": the last part holds the town.
            const QStringList parts = Param(req, "q").split(QLatin1Char(','));
            street = parts.value(0);
            city = parts.size() > 1 ? parts.last().section(QLatin1Char(' '), 1) : QString();
        }
        const auto place = gazetteer.Search(street, city, Param(req, "postalcode"), Param(req, "country"));
        res.set_content(GeoSearchJson(place).toStdString(), "application/json; charset=utf-8");
        // The texts go in through one arg call, so a "%1" typed into a street is logged as it
        // stands and not taken for a placeholder.
        log(QStringLiteral("geocoder search \"%1\" \"%2\" %3 -> %4")
                .arg(street, city, Param(req, "postalcode"),
                     place ? QStringLiteral("%1,%2").arg(place->Lat, 0, 'f', 7).arg(place->Lon, 0, 'f', 7)
                           : QStringLiteral("nothing")));
    });
    s.Get("/geocoder/reverse", [this](const httplib::Request& req, httplib::Response& res) {
        bool okLat = false, okLon = false;
        const double lat = Param(req, "lat").toDouble(&okLat), lon = Param(req, "lon").toDouble(&okLon);
        // Missing, empty and non-numeric values all fail the conversion and end here, before a
        // gazetteer is built.
        if (!okLat || !okLon) {
            res.status = 400;
            res.set_content(R"({"error":{"code":400,"message":"Parameter 'lat' and 'lon' required"}})",
                            "application/json; charset=utf-8");
            return;
        }
        const TGeoGazetteer gazetteer(scenario());
        const auto place = gazetteer.Reverse(lat, lon);
        res.set_content(GeoReverseJson(place).toStdString(), "application/json; charset=utf-8");
        log(QStringLiteral("geocoder reverse %1,%2 -> %3")
                .arg(lat, 0, 'f', 7)
                .arg(lon, 0, 'f', 7)
                .arg(place ? place->Street + QLatin1Char(' ') + place->HNr + QStringLiteral(", ") + place->Town
                           : QStringLiteral("nothing")));
    });
}

// The caller must hold the lock that belongs to db while this runs. The scenario is passed in so
// that this section shows the same one as the rest of the page.
QString TPortalServer::geocodingStatusHtml(TPortalDb& db, const TScenario& sc) {
    const TGeoGazetteer gazetteer(sc);
    QMap<QString, QList<TPlotPoint>> byTown;
    QMap<QString, TGeoPlace> orders;
    // These points go in first: they give each scenario town its plot, even when nothing has been
    // geocoded there yet, and fill the lookup by order id that the results are matched against.
    for (const TGeoPlace& p : gazetteer.Places()) {
        orders.insert(p.OrderId, p);
        byTown[p.Town] << TPlotPoint{p.Lat, p.Lon, QStringLiteral("address"),
                                     QStringLiteral("%1: %2 %3").arg(p.OrderId, p.Street, p.HNr)};
    }
    // The latest result per order.
    QMap<QString, QStringList> results;
    // Bounded: the newest 500 orders, every value cut short (results come from anyone).
    for (const auto& r : db.Query(QStringLiteral("SELECT substr(RecordId,1,40),substr(Lat,1,40),substr(Lon,1,40),"
                                                 "substr(Quality,1,20),Received FROM GeoResult WHERE Id IN (SELECT "
                                                 "MAX(Id) FROM GeoResult WHERE TableFlag='MOrder' GROUP BY RecordId) "
                                                 "ORDER BY Id DESC LIMIT 500")))
        results.insert(r[0].toString(),
                       {r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString().left(19)});
    // The address a job asked for, for orders without a coordinate in the scenario.
    QMap<QString, QString> asked;
    for (const auto& r : db.Query(QStringLiteral("SELECT substr(RecordId,1,40),substr(Street,1,80),substr(HNr,1,20),"
                                                 "substr(ZipCode,1,20),substr(Town,1,80),substr(Town2,1,80) FROM GeoJob "
                                                 "WHERE Id IN (SELECT MAX(Id) FROM GeoJob WHERE TableFlag='MOrder' "
                                                 "GROUP BY RecordId) ORDER BY Id DESC LIMIT 500")))
        asked.insert(r[0].toString(), QStringLiteral("%1 %2, %3 %4 (%5)")
                                          .arg(r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                                               r[5].toString()));
    // The town whose addresses lie nearest (within 5 km), for points without a town.
    const auto nearestTown = [&](double lat, double lon) {
        QString nearest;
        // The comparison is strict, so a place exactly 5000 m away no longer counts. With nothing
        // nearer the result is empty, and the callers then leave the point out of the plots.
        double best = 5000;
        for (const TGeoPlace& p : gazetteer.Places()) {
            const double d = TGeoGazetteer::DistanceMeters(lat, lon, p.Lat, p.Lon);
            if (d < best)
                best = d, nearest = p.Town;
        }
        return nearest;
    };
    QString rowsHtml;
    // The map is sorted by order id as text, so the rows do not appear newest first: order "10"
    // comes before order "9".
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        // An unknown order yields a default place, whose empty OrderId is the test for "not in the
        // scenario" below.
        const TGeoPlace place = orders.value(it.key());
        double lat = 0, lon = 0;
        // Joining the two values lets ParsePosition check them together; a comma inside either one
        // makes too many parts and the result counts as not located.
        const bool located = ParsePosition(it.value()[0] + QLatin1Char(',') + it.value()[1], lat, lon);
        // Text that is no number becomes 0 and is coloured red, while the table cell still shows
        // the text as received.
        const int quality = it.value()[2].toInt();
        const QString title = QStringLiteral("%1: Qualität %2").arg(it.key()).arg(quality);
        QString deviation = QStringLiteral("–");
        if (located && !place.OrderId.isEmpty()) {
            // The distance between received and scenario position, in whole metres. The dash stays
            // when either of them is missing.
            deviation = QString::number(qRound(TGeoGazetteer::DistanceMeters(lat, lon, place.Lat, place.Lon)));
            // The point goes to the order's own town however far off it lies. A result 20 km away
            // therefore widens that plot until both ends of the dashed line fit.
            byTown[place.Town] << TPlotPoint{lat, lon, QStringLiteral("geocoded"), title, quality, place.Lat, place.Lon};
        } else if (located) {
            const QString town = nearestTown(lat, lon);
            if (!town.isEmpty())
                byTown[town] << TPlotPoint{lat, lon, QStringLiteral("geocoded"), title, quality};
        }
        // Orders outside the scenario show the address of their latest geocoding job, or an empty
        // cell if no such job was read.
        const QString address = place.OrderId.isEmpty() ? asked.value(it.key())
                                                        : QStringLiteral("%1 %2, %3 %4 (%5)")
                                                              .arg(place.Street, place.HNr, place.ZipCode, place.Town,
                                                                   place.Town2);
        rowsHtml += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td style=\"color:%5\">%6</td>"
                                   "<td>%7</td><td>%8</td></tr>\n")
                        .arg(it.key().toHtmlEscaped(), address.toHtmlEscaped(), it.value()[0].toHtmlEscaped(),
                             it.value()[1].toHtmlEscaped(), QualityColour(quality), it.value()[2].toHtmlEscaped(),
                             deviation, it.value()[3].toHtmlEscaped());
    }
    // The devices' last positions, placed in the nearest town's plot (within 5 km).
    QString devicesHtml;
    for (const auto& r : db.Query(QStringLiteral("SELECT Id,substr(Name,1,80),substr(LastPosition,1,60),"
                                                 "substr(LastPositionTime,1,30),substr(LastPositionAddress,1,120) "
                                                 "FROM Device WHERE COALESCE(LastPosition,'')<>'' "
                                                 "ORDER BY LastPositionTime DESC LIMIT 200"))) {
        double lat = 0, lon = 0;
        const QString pos = r[2].toString();
        // The row is added before the position is parsed, so a device with an unreadable position
        // is still listed and only its mark is missing.
        devicesHtml += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>\n")
                           .arg(r[0].toString().toHtmlEscaped(), r[1].toString().toHtmlEscaped(), pos.toHtmlEscaped(),
                                r[3].toString().toHtmlEscaped(), r[4].toString().toHtmlEscaped());
        if (!ParsePosition(pos, lat, lon))
            continue;
        const QString nearest = nearestTown(lat, lon);
        if (!nearest.isEmpty())
            byTown[nearest] << TPlotPoint{lat, lon, QStringLiteral("device"),
                                          QStringLiteral("Gerät %1: %2").arg(r[0].toString(), r[3].toString())};
    }

    QString html = QStringLiteral("<h2>Karte: Auftragsadressen, Geocodierung und Gerätepositionen</h2>\n<p>"
                                  "○ Adresse laut Szenario · ● geocodiert (grün 2047, gelb ab 1792, rot darunter; "
                                  "gestrichelt die Abweichung) · ▲ letzte Geräteposition</p>\n<div>");
    // Drawing has to wait until here, after the last point was added. Towns come out in
    // alphabetical order because the map is sorted by key.
    for (auto it = byTown.cbegin(); it != byTown.cend(); ++it)
        html += TownSvg(it.key(), it.value());
    html += QStringLiteral("</div>\n<h2>Geocodierte Aufträge</h2>\n<table><tr><th>Auftrag</th><th>Adresse</th>"
                           "<th>Breite</th><th>Länge</th><th>Qualität</th><th>Abweichung (m)</th><th>Empfangen</th>"
                           "</tr>\n");
    html += rowsHtml.isEmpty() ? QStringLiteral("<tr><td colspan=\"7\">–</td></tr>\n") : rowsHtml;
    html += QStringLiteral("</table>\n<h2>Letzte Gerätepositionen</h2>\n<table><tr><th>Gerät</th><th>Name</th>"
                           "<th>Position</th><th>Zeit</th><th>Adresse</th></tr>\n");
    html += devicesHtml.isEmpty() ? QStringLiteral("<tr><td colspan=\"5\">–</td></tr>\n") : devicesHtml;
    return html + QStringLiteral("</table>\n");
}
