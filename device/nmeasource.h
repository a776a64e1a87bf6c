#pragma once
// Position sources from a source text: "nmea:<file>" replays an NMEA log at its
// own pace, "nmea:socket://host:port" reads a live NMEA stream (a GPS receiver or
// gpsd's NMEA port), "geoclue2" or any other plugin name asks Qt Positioning for
// that plugin, an empty text for the platform's default source.
// NMEA sentences whose checksum is missing or wrong, and lines that are not NMEA
// sentences at all, never reach Qt's parser.
#include <QByteArray>
#include <QIODevice>
#include <QString>

class QGeoPositionInfoSource;
class QObject;

// "$" + sentence + "*" + two hex digits whose value is the XOR of the sentence's
// characters; trailing CR/LF is ignored.
bool IsValidNmeaSentence(const QByteArray& line);
// The valid sentences of an NMEA log, each ended by CR LF.
QByteArray FilterNmeaLog(const QByteArray& log);

// A read-only sequential device that passes only the valid sentences read from
// the wrapped device (which it takes as its child).
class TNmeaLineFilter final : public QIODevice {
public:
    explicit TNmeaLineFilter(QIODevice* source, QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void Take();
    QIODevice* Source;
    QByteArray Partial; // an unfinished line
    QByteArray Out;     // valid sentences not yet read
};

// The source for the text (see above), a child of parent, or nullptr with the
// reason in error. replay is set for an NMEA file (its end can be reached).
QGeoPositionInfoSource* CreatePositionSource(const QString& sourceText, QObject* parent, QString* error,
                                             bool* replay = nullptr);
