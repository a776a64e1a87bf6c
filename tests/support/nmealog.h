#pragma once
// Writes NMEA logs for tests: one RMC and one GGA sentence per fix with correct
// checksums, at a given interval from 12:00:00 UTC.
#include <QByteArray>
#include <QList>
#include <QString>

struct TNmeaFix {
    double Lat = 0;
    double Lon = 0;
    double SpeedKnots = 0;
    double Course = 0;
    double Altitude = 0;
};

// "$" + body + "*" + checksum
QByteArray NmeaSentence(const QByteArray& body);
// The two sentences of one fix at second (fractions allowed) after 12:00:00.
QByteArray NmeaFixLines(const TNmeaFix& fix, double second, const QString& date = QStringLiteral("161226"));
// A log of the fixes, intervalSeconds apart.
QByteArray NmeaLog(const QList<TNmeaFix>& fixes, double intervalSeconds);
