/*
 * Turns a list of fixes into NMEA text, an RMC and a GGA sentence per fix. Both carry the same
 * time and position, and each gets its checksum from the one framing function.
 */
#include "support/nmealog.h"

#include <cmath>

QByteArray NmeaSentence(const QByteArray& body) {
    unsigned char sum = 0;
    // The checksum is the XOR of the characters between $ and *, neither included; a sum of 5 is
    // written as 05.
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

namespace {
QByteArray Angle(double deg, int degreeDigits) {
    // The sign is dropped here and returns as the hemisphere letter. 9.25 with three degree digits
    // gives 00915.0000.
    const double a = std::abs(deg);
    const int d = static_cast<int>(a);
    const double m = (a - d) * 60.0;
    return QByteArray::number(d).rightJustified(degreeDigits, '0') +
           QByteArray::number(m, 'f', 4).rightJustified(7, '0');
}
} // namespace

QByteArray NmeaFixLines(const TNmeaFix& f, double second, const QString& date) {
    // Seconds count from 12:00:00: 3725.5 becomes 130205.50.
    const int total = static_cast<int>(second);
    const int centi = static_cast<int>(std::lround((second - total) * 100));
    const QByteArray time = QByteArray::number(12 + total / 3600).rightJustified(2, '0') +
                            QByteArray::number((total / 60) % 60).rightJustified(2, '0') +
                            QByteArray::number(total % 60).rightJustified(2, '0') + "." +
                            QByteArray::number(centi).rightJustified(2, '0');
    const QByteArray lat = Angle(f.Lat, 2) + (f.Lat < 0 ? ",S" : ",N");
    const QByteArray lon = Angle(f.Lon, 3) + (f.Lon < 0 ? ",W" : ",E");
    return NmeaSentence("GPRMC," + time + ",A," + lat + "," + lon + "," + QByteArray::number(f.SpeedKnots, 'f', 2) +
                        "," + QByteArray::number(f.Course, 'f', 1) + "," + date.toLatin1() + ",,,A") +
           NmeaSentence("GPGGA," + time + "," + lat + "," + lon + ",1,08,0.9," + QByteArray::number(f.Altitude, 'f', 1) +
                        ",M,46.9,M,,");
}

QByteArray NmeaLog(const QList<TNmeaFix>& fixes, double intervalSeconds) {
    QByteArray out;
    // Multiplying avoids summed rounding errors; at 0.5 s, index 3 lies at 1.5 s.
    for (int i = 0; i < fixes.size(); ++i)
        out += NmeaFixLines(fixes.at(i), i * intervalSeconds);
    return out;
}
