#pragma once
// Built imports kept for reuse. An import depends on the scenario, the order
// state the devices reported, the device's identity and its file list; each is
// folded into a key, so a change to any of them simply misses. Two levels: the
// base every device shares (definitions and data as the scenario has them) per
// scenario and day, and each device's compressed import. Thread-safe.
#include "portal/portalstate.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QVector>
#include <deque>
#include <mutex>
#include <optional>

struct TImportIdentity;

// A zlib stream of data made for speed (level 1): an import is compressed for
// every change of what it holds, and its size matters less than the time.
QByteArray CompressImport(const QByteArray& data);

class TImportCache {
public:
    explicit TImportCache(qint64 maxDeviceBytes = 512LL * 1024 * 1024) : MaxDeviceBytes(maxDeviceBytes) {}

    std::optional<QByteArray> Base(const QByteArray& key);
    void StoreBase(const QByteArray& key, const QByteArray& plain);
    std::optional<QByteArray> Device(qint64 mdevice, const QByteArray& key);
    void StoreDevice(qint64 mdevice, const QByteArray& key, const QByteArray& compressed);
    void Clear();

    // Fingerprints of what an import is built from (the base's includes the day).
    static QByteArray BaseKey(quint64 scenarioGeneration);
    static QByteArray DeviceKey(const QByteArray& baseKey, const TImportIdentity& identity,
                                const QVector<TBlobListing>& blobs, const QMap<qint64, TOrderState>& orders);

private:
    struct TEntry {
        QByteArray Key, Bytes;
    };
    static constexpr size_t kBases = 4; // the newest bases kept
    std::mutex Mutex;
    std::deque<TEntry> Bases;
    QHash<qint64, TEntry> Devices;
    qint64 DeviceBytes = 0;
    qint64 MaxDeviceBytes;
};
