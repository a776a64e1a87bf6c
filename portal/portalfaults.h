#pragma once
// Fault switches of the portal server, one set per exchange, so tests can make
// the portal answer badly on purpose.
#include <QString>
#include <optional>

enum class TPortalExchange { Check, Enrol, Import, Upload, File, GeoGet, GeoPost, Count };

enum class TFaultBody {
    Normal,
    Empty,       // 200 (or the fault status) with no body
    Truncated,   // the first half of the real body, announced as complete
    NotZlib,     // bytes that are no zlib stream
    OtherDevice, // import download: a database built for another device
    NotSqlite,   // a valid zlib stream whose content is no SQLite database
};

struct TPortalFault {
    int Status = 0;        // answer with this status instead of handling the request (0: off)
    int DelayMs = 0;       // wait before answering
    qint64 DropAfter = -1; // close the connection after this many body bytes (-1: off)
    TFaultBody Body = TFaultBody::Normal;
    int Times = -1; // applies to the next N requests of the exchange; -1: until cleared

    bool Active() const { return Status != 0 || DelayMs > 0 || DropAfter >= 0 || Body != TFaultBody::Normal; }
};

QString ExchangeName(TPortalExchange exchange);
std::optional<TPortalExchange> ExchangeFromName(const QString& name);

// Parses "import:status=500,delay=200,drop=100,body=truncated,times=1".
// Body values: empty, truncated, notzlib, otherdevice.
bool ParseFaultSpec(const QString& spec, TPortalExchange& exchange, TPortalFault& fault, QString* error = nullptr);
QString DescribeFault(const TPortalFault& fault);
