// The geocoding service's answers (JSON bodies of "/search" and "/reverse"):
// any body is read without a crash; a search gives only coordinates on the
// globe, a reverse answer only trimmed fields with an upper-case country code.
#include "device/geocoder.h"
#include "fuzz/fuzzsupport.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = FuzzBytes(data, size);

    for (const TLocationCoord2D& c : TGeocoder::ParseSearch(body))
        FUZZ_CHECK(std::isfinite(c.Latitude) && std::isfinite(c.Longitude) && std::abs(c.Latitude) <= 90 &&
                       std::abs(c.Longitude) <= 180,
                   "search gave %f %f", c.Latitude, c.Longitude);

    if (const std::optional<TCivicAddress> a = TGeocoder::ParseReverse(body)) {
        for (const QString* f : {&a->CountryCode, &a->PostalCode, &a->Locality, &a->SubLocality, &a->Thoroughfare,
                                 &a->SubThoroughfare})
            FUZZ_CHECK(*f == f->trimmed(), "untrimmed field [%s]", FuzzShow(*f).constData());
        FUZZ_CHECK(a->CountryCode == a->CountryCode.toUpper(), "country code [%s]",
                   FuzzShow(a->CountryCode).constData());
    }
    return 0;
}
