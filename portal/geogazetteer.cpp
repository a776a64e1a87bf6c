/*
 * Keeps the scenario's order addresses in memory and answers address and coordinate lookups from
 * them as JSON. The constructor fills the list from the MOrder records, and the lookups then scan
 * it linearly without changing it. A search splits the typed street into name and number, compares
 * normalised text and falls back from a house to the average of its street; a reverse lookup picks
 * the nearest entry by distance. Both return an optional place, which the JSON functions turn into
 * a reply, including the reply for no match. Apart from the list, orders can also be queued as
 * geocoding jobs in the portal state.
 */
#include "portal/geogazetteer.h"

#include "portal/portalstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace {

QString Norm(const QString& s) {
    return s.simplified().toLower();
}

// An empty country matches, since the field is optional; otherwise the text must be one of the
// listed spellings after trimming and lowercasing, so " Germany " passes and "AT" does not.
bool CountryMatches(const QString& asked) {
    static const QStringList names = {"de", "d", "deu", "germany", "deutschland"};
    return asked.trimmed().isEmpty() || names.contains(Norm(asked));
}

// Splits "46 Bahnhofstraße" or "Bahnhofstraße 46" into street and number.
void SplitStreet(const QString& text, QString& street, QString& hnr) {
    // The leading form is tried first. Text that fits neither pattern, such as "Hauptstraße
    // 12-14", stays whole as the street with no number.
    static const QRegularExpression leading(QStringLiteral("^(\\d+\\s*[a-zA-Z]?)\\s+(.+)$"));
    static const QRegularExpression trailing(QStringLiteral("^(.+?)\\s+(\\d+\\s*[a-zA-Z]?)$"));
    const QString t = text.simplified();
    if (auto m = leading.match(t); m.hasMatch()) {
        hnr = m.captured(1);
        street = m.captured(2);
    } else if (auto m2 = trailing.match(t); m2.hasMatch()) {
        street = m2.captured(1);
        hnr = m2.captured(2);
    } else {
        street = t;
        hnr.clear();
    }
    // The patterns admit a space before the letter; removing it makes "46 b" and "46b" the same
    // number.
    hnr.remove(QLatin1Char(' '));
}

// Fixed notation with seven decimals keeps small values out of exponent form; the coordinates go
// into the JSON as strings, not numbers.
QString Degrees(double v) {
    return QString::number(v, 'f', 7);
}

// An empty house number or town part is left out of the object; the other keys are written even
// when their value is empty.
QJsonObject AddressJson(const TGeoPlace& p) {
    QJsonObject a;
    if (!p.HNr.isEmpty())
        a.insert(QStringLiteral("house_number"), p.HNr);
    a.insert(QStringLiteral("road"), p.Street);
    if (!p.Town2.isEmpty())
        a.insert(QStringLiteral("suburb"), p.Town2);
    // Nominatim names big cities "city" and smaller ones "town".
    a.insert(p.Town == QLatin1String("Dresden") ? QStringLiteral("city") : QStringLiteral("town"), p.Town);
    a.insert(QStringLiteral("postcode"), p.ZipCode);
    a.insert(QStringLiteral("country"), QStringLiteral("Deutschland"));
    a.insert(QStringLiteral("country_code"), QStringLiteral("de"));
    return a;
}

QJsonObject PlaceJson(const TGeoPlace& p) {
    QJsonObject o;
    // The mask keeps the low 31 bits, so the id is never negative. It depends only on street,
    // number and town.
    o.insert(QStringLiteral("place_id"), static_cast<qint64>(qHash(p.Street + p.HNr + p.Town) & 0x7fffffff));
    o.insert(QStringLiteral("licence"), QStringLiteral("Tamber reference portal: scenario addresses"));
    o.insert(QStringLiteral("lat"), Degrees(p.Lat));
    o.insert(QStringLiteral("lon"), Degrees(p.Lon));
    o.insert(QStringLiteral("category"), QStringLiteral("place"));
    // An empty house number is what marks a street-level result; Search clears the number for
    // exactly that case.
    o.insert(QStringLiteral("type"), p.HNr.isEmpty() ? QStringLiteral("street") : QStringLiteral("house"));
    o.insert(QStringLiteral("place_rank"), p.HNr.isEmpty() ? 26 : 30);
    QStringList name;
    for (const QString& s : {p.HNr, p.Street, p.Town2, p.Town, p.ZipCode, QStringLiteral("Deutschland")})
        if (!s.isEmpty())
            name << s;
    o.insert(QStringLiteral("display_name"), name.join(QStringLiteral(", ")));
    o.insert(QStringLiteral("address"), AddressJson(p));
    return o;
}

} // namespace

TGeoGazetteer::TGeoGazetteer(const TScenario& scenario) {
    for (const TScenarioRecord* o : scenario.RecordsOf(QStringLiteral("MOrder"))) {
        bool okLat = false, okLon = false;
        TGeoPlace p;
        p.Lat = o->Value(QStringLiteral("Lat")).toDouble(&okLat);
        p.Lon = o->Value(QStringLiteral("Lon")).toDouble(&okLon);
        // An order needs both coordinates as valid numbers to be listed; empty text fails the
        // conversion, so it cannot slip in as 0/0.
        if (!okLat || !okLon)
            continue;
        p.ZipCode = o->Value(QStringLiteral("LocationZipCode")).trimmed();
        p.Town = o->Value(QStringLiteral("LocationTown")).trimmed();
        p.Town2 = o->Value(QStringLiteral("LocationTown2")).trimmed();
        p.Street = o->Value(QStringLiteral("LocationStreet")).trimmed();
        p.HNr = o->Value(QStringLiteral("LocationHNr")).trimmed();
        p.OrderId = o->Value(QStringLiteral("Id"));
        Items << p;
    }
}

// Lowercases, collapses whitespace and expands only a final "str.": "Prager Str." becomes "prager
// straße", while "Prager Str" without the dot stays "prager str". Apply it to both sides of a
// comparison.
QString TGeoGazetteer::StreetKey(const QString& street) {
    QString s = Norm(street);
    if (s.endsWith(QLatin1String("str.")))
        s = s.left(s.size() - 4) + QStringLiteral("straße");
    return s;
}

double TGeoGazetteer::DistanceMeters(double lat1, double lon1, double lat2, double lon2) {
    constexpr double r = 6371000.0;
    const double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1, where asin would return NaN, hence the cap.
    return 2 * r * std::asin(std::min(1.0, std::sqrt(a)));
}

std::optional<TGeoPlace> TGeoGazetteer::Search(const QString& streetText, const QString& city,
                                               const QString& postalCode, const QString& country) const {
    if (!CountryMatches(country))
        return std::nullopt;
    QString street, hnr;
    SplitStreet(streetText, street, hnr);
    QString town = city.trimmed(), town2;
    // The last comma separates the town: "Altstadt, Dresden" gives town part "Altstadt" and town
    // "Dresden".
    if (const int comma = town.lastIndexOf(QLatin1Char(',')); comma >= 0) {
        town2 = town.left(comma).trimmed();
        town = town.mid(comma + 1).trimmed();
    }
    QList<TGeoPlace> onStreet;
    for (const TGeoPlace& p : Items) {
        if (!town.isEmpty() && Norm(p.Town) != Norm(town))
            continue;
        if (!town2.isEmpty() && Norm(p.Town2) != Norm(town2))
            continue;
        if (!postalCode.trimmed().isEmpty() && p.ZipCode != postalCode.trimmed())
            continue;
        if (town.isEmpty() && postalCode.trimmed().isEmpty())
            continue; // a street alone names no place
        if (!street.isEmpty() && StreetKey(p.Street) != StreetKey(street))
            continue;
        // The first listed entry with this number ends the search, so of several orders at one
        // address the earliest supplies the OrderId.
        if (!hnr.isEmpty() && Norm(p.HNr) == Norm(hnr))
            return p;
        onStreet << p;
    }
    // A town or postal code without a street gathers entries above but still yields no result.
    if (onStreet.isEmpty() || street.isEmpty())
        return std::nullopt;
    // The copy keeps the first entry's town, postal code and street spelling; number and order id
    // are cleared because the result stands for no single house.
    TGeoPlace middle = onStreet.first();
    middle.HNr.clear();
    middle.OrderId.clear();
    middle.Lat = middle.Lon = 0;
    for (const TGeoPlace& p : onStreet) {
        // Each entry has equal weight, so a house with two orders counts twice. Latitudes 51.0 and
        // 51.2 average to 51.1; the list is not empty here, so the division is valid.
        middle.Lat += p.Lat / onStreet.size();
        middle.Lon += p.Lon / onStreet.size();
    }
    return middle;
}

std::optional<TGeoPlace> TGeoGazetteer::Reverse(double lat, double lon, double maxMeters) const {
    std::optional<TGeoPlace> best;
    double bestDistance = maxMeters;
    for (const TGeoPlace& p : Items) {
        const double d = DistanceMeters(lat, lon, p.Lat, p.Lon);
        // Starting at maxMeters makes the limit inclusive, and on equal distances the later entry
        // wins.
        if (d <= bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

// A search reply is an array even when nothing was found ("[]"), whereas the reverse reply is a
// single object.
QByteArray GeoSearchJson(const std::optional<TGeoPlace>& place) {
    QJsonArray a;
    if (place)
        a.append(PlaceJson(*place));
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QByteArray GeoReverseJson(const std::optional<TGeoPlace>& place) {
    if (!place)
        return R"({"error":"Unable to geocode"})";
    return QJsonDocument(PlaceJson(*place)).toJson(QJsonDocument::Compact);
}

int AddOrderGeoJobs(TPortalState& state, const TScenario& scenario, int tenant, int maxOrders) {
    int n = 0;
    for (const TScenarioRecord* o : scenario.RecordsOf(QStringLiteral("MOrder"))) {
        // The limit counts jobs actually added, not orders visited: with maxOrders 2 and a first
        // order that adds none, the second and third can still be queued. Zero or less means no
        // limit.
        if (maxOrders > 0 && n >= maxOrders)
            break;
        const TGeoJob job{0,
                          tenant > 0 ? tenant : scenario.Tenant,
                          o->Value(QStringLiteral("Id")),
                          o->Value(QStringLiteral("LocationCountry")),
                          o->Value(QStringLiteral("LocationZipCode")),
                          o->Value(QStringLiteral("LocationTown")),
                          o->Value(QStringLiteral("LocationTown2")),
                          o->Value(QStringLiteral("LocationStreet")),
                          o->Value(QStringLiteral("LocationHNr")),
                          QStringLiteral("MOrder")};
        if (state.AddGeoJob(job) > 0)
            ++n;
    }
    return n;
}
