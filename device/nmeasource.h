#pragma once
// The NMEA sentence check: sentences whose checksum is missing or wrong, and
// lines that are not NMEA sentences at all, never reach Qt's parser (the
// position feeds of device/positionfeed.h pass every line through it).
#include <QByteArray>
#include <QIODevice>
#include <QString>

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
