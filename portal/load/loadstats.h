#pragma once
// What the load run measured: the latency of every request by exchange, the
// failures, and which queue rows and files the portal acknowledged (answered
// 200), to be compared with what it stored. Thread-safe.
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <array>
#include <mutex>
#include <vector>

enum class TLoadKind { Enrol, Check, Upload, File, Import, GeoGet, GeoPost, Count };
constexpr size_t kLoadKinds = static_cast<size_t>(TLoadKind::Count);
const char* LoadKindName(TLoadKind kind);

struct TLoadFigures {
    qint64 Requests = 0, Errors = 0;
    double P50 = 0, P95 = 0, P99 = 0, Max = 0; // milliseconds
};

class TLoadStats {
public:
    void Record(TLoadKind kind, double ms, bool ok, const QString& error = {});
    void AckRows(qint64 device, const QVector<qint64>& rows);
    void AckFile(qint64 device, qint64 row);

    TLoadFigures Figures(TLoadKind kind) const;
    TLoadFigures Total() const;
    QSet<QPair<qint64, qint64>> Rows() const;
    QSet<QPair<qint64, qint64>> Files() const;
    QStringList FirstErrors() const; // the first few failures, for the report

private:
    static TLoadFigures figuresOf(std::vector<double> ms, qint64 errors);
    mutable std::mutex Mutex;
    std::array<std::vector<double>, kLoadKinds> Latencies;
    std::array<qint64, kLoadKinds> Errors{};
    QSet<QPair<qint64, qint64>> AckedRows, AckedFiles;
    QStringList ErrorTexts;
};
