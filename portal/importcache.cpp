/*
 * Keeps built imports in memory under SHA-256 keys of their inputs, so changed inputs lead to
 * another key instead of needing an explicit invalidation. BaseKey feeds DeviceKey, so a new base
 * makes the device lookups miss as well. One mutex guards both containers and the byte count, but
 * it is not held between a lookup and the store that follows, so two threads can build the same
 * import at once.
 */
#include "portal/importcache.h"

#include "portal/importbuilder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDate>
#include <QIODevice>
#include <zlib.h>

namespace {

QByteArray digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// QDataStream writes variants with their type and strings with their length, so the number 1 and
// the text "1" give different digests, and neighbouring fields cannot run together.
void put(QDataStream& out, const TExportRowData& r) {
    out << r.Id << r.MOrder << r.DType << r.Offset1 << r.Offset2;
    for (const QVariant& v : r.Value)
        out << v;
    out << r.Status << r.Employee << r.Device << r.Created;
}

} // namespace

QByteArray CompressImport(const QByteArray& data) {
    // compressBound gives the largest size the output can need; compress2 then sets size to the
    // bytes really written. An empty result can only mean failure, as even empty input gives a
    // non-empty zlib stream.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

std::optional<QByteArray> TImportCache::Base(const QByteArray& key) {
    std::lock_guard guard(Mutex);
    // At most kBases entries are kept, so a linear search is enough. The returned QByteArray
    // shares its data and stays valid after the entry is dropped.
    for (const TEntry& e : Bases)
        if (e.Key == key)
            return e.Bytes;
    return std::nullopt;
}

void TImportCache::StoreBase(const QByteArray& key, const QByteArray& plain) {
    std::lock_guard guard(Mutex);
    // Another thread may have stored the same base meanwhile; the first one stays.
    for (const TEntry& e : Bases)
        if (e.Key == key)
            return;
    // Bases leave in the order they were stored, however often they are used: with kBases at 4, a
    // fifth pushes out the first.
    Bases.push_back({key, plain});
    while (Bases.size() > kBases)
        Bases.pop_front();
}

std::optional<QByteArray> TImportCache::Device(qint64 mdevice, const QByteArray& key) {
    std::lock_guard guard(Mutex);
    const auto it = Devices.constFind(mdevice);
    if (it == Devices.cend() || it->Key != key)
        return std::nullopt;
    return it->Bytes;
}

void TImportCache::StoreDevice(qint64 mdevice, const QByteArray& key, const QByteArray& compressed) {
    std::lock_guard guard(Mutex);
    // The replaced entry's size comes off before the budget test, so replacing 10 MB by 12 MB
    // counts as 2 MB more. The entry itself is dropped by the clear or overwritten by the insert.
    if (const auto it = Devices.constFind(mdevice); it != Devices.cend())
        DeviceBytes -= it->Bytes.size();
    if (DeviceBytes + compressed.size() > MaxDeviceBytes) {
        // Over the budget: start again (the next downloads rebuild what they need).
        Devices.clear();
        DeviceBytes = 0;
    }
    Devices.insert(mdevice, {key, compressed});
    DeviceBytes += compressed.size();
}

void TImportCache::Clear() {
    std::lock_guard guard(Mutex);
    Bases.clear();
    Devices.clear();
    DeviceBytes = 0;
}

// The scenario's content is not hashed, so the generation number has to change whenever the
// content does.
QByteArray TImportCache::BaseKey(quint64 scenarioGeneration) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Relative dates ({today+N}) expand to the day of the build.
    out << scenarioGeneration << QDate::currentDate();
    return digest(data);
}

QByteArray TImportCache::DeviceKey(const QByteArray& baseKey, const TImportIdentity& id,
                                   const QVector<TBlobListing>& blobs, const QMap<qint64, TOrderState>& orders) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // QMap iterates in ascending key order, so equal order states give equal bytes however the map
    // was filled.
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const TOrderState& s = it.value();
        out << it.key() << s.Status1 << s.FinishTime << s.PlTime << s.Lat << s.Lon << s.LonLatQuality;
    }
    out << baseKey << id.MDevice << id.Tenant << id.DisplayName << id.IniFile << id.Configuration << id.TransferUrl
        << id.DeviceNr;
    // Listings are hashed in the order given; the same files in another order give a different key
    // and so a miss.
    for (const TBlobListing& b : blobs) {
        put(out, b.Row);
        out << b.Status;
    }
    return digest(data);
}
