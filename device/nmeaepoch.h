#pragma once
// TNmeaEpoch: one receiver's NMEA sentences merged into fixes. The sentences of
// one epoch (the same UTC time: RMC, GGA, GST, ...) add up to one fix; a new
// time starts the next. A sentence that reports no fix (RMC status V, GGA
// quality 0) gives none. The date comes from the last RMC (else the system's
// UTC date); the horizontal accuracy from GST (the root of the summed squares of
// the latitude and longitude errors, in metres), else from Qt's parser.
// Give it only sentences that passed IsValidNmeaSentence.
#include <QByteArray>
#include <QDate>
#include <QGeoPositionInfo>
#include <QTime>
#include <memory>
#include <optional>

class TNmeaSentenceParser;

class TNmeaEpoch {
public:
    TNmeaEpoch();
    ~TNmeaEpoch();
    TNmeaEpoch(const TNmeaEpoch&) = delete;
    TNmeaEpoch& operator=(const TNmeaEpoch&) = delete;

    // The epoch's fix so far when the sentence added to a position with a fix.
    std::optional<QGeoPositionInfo> Add(const QByteArray& sentence);
    void Reset();

private:
    std::unique_ptr<TNmeaSentenceParser> Parser;
    QTime Time;
    QDate Date;
    QGeoPositionInfo Current;
    bool HasFix = false;
};

// The UTC time a sentence carries (GGA, RMC, GLL, GST, ZDA, GNS), else invalid.
QTime NmeaSentenceTime(const QByteArray& sentence);
