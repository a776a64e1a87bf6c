#pragma once
// A coordinate and a postal address as the location object and the geocoder
// exchange them.
#include <QString>

struct TLocationCoord2D {
    double Latitude = 0;  // degrees
    double Longitude = 0; // degrees
};

struct TCivicAddress {
    QString CountryCode;
    QString PostalCode;
    QString Locality;        // town
    QString SubLocality;     // town part
    QString Thoroughfare;    // street
    QString SubThoroughfare; // house number

    bool IsEmpty() const {
        return CountryCode.isEmpty() && PostalCode.isEmpty() && Locality.isEmpty() && SubLocality.isEmpty() &&
               Thoroughfare.isEmpty() && SubThoroughfare.isEmpty();
    }
};
