// The Windows-1252 code page and the German number and date parsers: no crash on
// any text, every byte survives a Windows-1252 round trip, a parsed number
// written back parses to the same value, and a parsed date is a real date.
#include "common/datetime.h"
#include "common/germanformat.h"
#include "common/zlib.h"
#include "fuzz/fuzzsupport.h"

#include <QDate>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);

    // Windows-1252: bytes -> text -> bytes is the identity, text -> bytes never grows.
    const QString decoded = DecodeWindows1252(bytes);
    FUZZ_CHECK(EncodeWindows1252(decoded) == bytes, "Windows-1252 byte round trip");
    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(EncodeWindows1252(text).size() <= text.size(), "Windows-1252 encoding grew");

    // Numbers: a value that parses writes back to a text that parses to the same value.
    double value = 0;
    if (TryStrToFloatGerman(text, value)) {
        FUZZ_CHECK(std::isfinite(value), "non-finite number from [%s]", FuzzShow(text).constData());
        const QString written = FloatToStrGerman(value);
        double again = 0;
        FUZZ_CHECK(TryStrToFloatGerman(written, again), "written number [%s] does not parse",
                   FuzzShow(written).constData());
        // 15 significant digits: equal within the last digit.
        FUZZ_CHECK(again == value || std::fabs(again - value) <= std::fabs(value) * 1e-14,
                   "number [%s] -> [%s] changed", FuzzShow(text).constData(), FuzzShow(written).constData());
    }
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw)) {
            double back = 0;
            const QString written = FloatToStrGerman(raw);
            FUZZ_CHECK(TryStrToFloatGerman(written, back), "written number [%s] does not parse",
                       FuzzShow(written).constData());
        }
    }

    // Dates: a text that parses is a valid date-time that formats and parses back.
    TDateTime days = 0;
    if (TryGermanStrToDateTime(text, days)) {
        FUZZ_CHECK(std::isfinite(days), "non-finite date from [%s]", FuzzShow(text).constData());
        const QString written = FormatGermanDateTime(days, true);
        TDateTime again = 0;
        FUZZ_CHECK(TryGermanStrToDateTime(written, again), "formatted date [%s] (from [%s]) does not parse",
                   FuzzShow(written).constData(), FuzzShow(text).constData());
        FUZZ_CHECK(std::fabs(again - days) < 1.0 / 86400, "date [%s] -> [%s] changed", FuzzShow(text).constData(),
                   FuzzShow(written).constData());
    }
    (void)DaysToDateTime(days);
    return 0;
}
