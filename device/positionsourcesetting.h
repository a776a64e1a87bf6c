#pragma once
// The position source text of TAMBER_POSITION_SOURCE, parsed:
//   ""                         the platform's default source
//   "nmea:<file>"              an NMEA log replayed at its own pace, or a FIFO or
//                              character device read as a live receiver
//   "nmea:socket://host:port"  a live NMEA stream over TCP
//   "serial:<device>[@baud]"   a receiver on a serial port (default 9600 Bd)
//   "gpsd:[host[:port]]"       gpsd's JSON protocol (default localhost:2947)
//   anything else              the name of a Qt Positioning plugin ("geoclue2")
#include <QString>
#include <optional>

struct TPositionSourceSetting {
    enum TKind { Default, Plugin, NmeaFile, NmeaSocket, Serial, Gpsd };
    TKind Kind = Default;
    QString Path; // file, device or plugin name
    QString Host;
    quint16 Port = 0;
    qint32 Baud = 0;
};

constexpr qint32 kDefaultSerialBaud = 9600;
constexpr quint16 kDefaultGpsdPort = 2947;

// The parsed text, or nothing with the reason (German, for the user) in error.
std::optional<TPositionSourceSetting> ParsePositionSource(const QString& text, QString* error = nullptr);
