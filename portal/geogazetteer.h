#pragma once
// The reference geocoder's address book: every order address of the scenario
// with its coordinate (the orders' Lat and Lon). Answers structured searches and
// reverse requests the way a Nominatim service does, offline.
#include "portal/scenario.h"

#include <QList>
#include <QString>
#include <optional>

struct TGeoPlace {
    QString Country = QStringLiteral("DE");
    QString ZipCode, Town, Town2, Street, HNr;
    double Lat = 0, Lon = 0;
    QString OrderId;
};

class TGeoGazetteer {
public:
    explicit TGeoGazetteer(const TScenario& scenario);
    const QList<TGeoPlace>& Places() const { return Items; }

    // Structured search: street "HNr Street" or "Street HNr", city "[town part, ]town",
    // postal code and country (each optional; the ones given must match). An exact
    // house wins; a known street without that number gives the street's middle.
    std::optional<TGeoPlace> Search(const QString& street, const QString& city, const QString& postalCode,
                                    const QString& country) const;
    // The nearest address within maxMeters.
    std::optional<TGeoPlace> Reverse(double lat, double lon, double maxMeters = 250) const;

    static double DistanceMeters(double lat1, double lon1, double lat2, double lon2);
    // "Bahnhofstr." and "Bahnhofstraße" give the same key.
    static QString StreetKey(const QString& street);

private:
    QList<TGeoPlace> Items;
};

// Nominatim jsonv2 texts.
QByteArray GeoSearchJson(const std::optional<TGeoPlace>& place);
QByteArray GeoReverseJson(const std::optional<TGeoPlace>& place);

class TPortalState;
// Adds a geocoding job for the address of every service order of the scenario
// (tenant 0: the scenario's own), or of its first maxOrders orders; returns how many
// were added.
int AddOrderGeoJobs(TPortalState& state, const TScenario& scenario, int tenant = 0, int maxOrders = 0);
