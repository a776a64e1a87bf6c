#pragma once
// Reading what a device uploads, which may come from anyone: a zlib stream
// inflated to a scratch file with a cap on its size, and an export database read
// read-only and defensively (plain tables of the expected shape only, no views,
// triggers, virtual or generated columns; bounded in time, rows and bytes).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

// One row of an export queue as the device sent it (MExport columns).
struct TExportRowData {
    qint64 Id = 0;
    qint64 MOrder = 0;
    int DType = 0;
    qint64 Offset1 = 0, Offset2 = 0;
    QVariant Value[5];
    QVariant Status, Employee, Device, Created;
};

struct TUploadLimits {
    qint64 MaxInflatedBytes = 256LL * 1024 * 1024; // a queue upload once inflated
    int MaxRows = 200000;                          // rows of one queue upload
    int DeadlineMs = 10000;                        // reading one uploaded database
};

// A file in the portal's scratch folder, removed (with SQLite's side files) when
// the guard ends, on every path.
class TScratchFile {
public:
    explicit TScratchFile(QString path) : Path(std::move(path)) {}
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const QString& path() const { return Path; }

private:
    QString Path;
};

// Inflates the zlib stream at the start of compressed into path, streaming
// through a small buffer; refuses (and leaves nothing useful in path) when the
// stream is damaged or inflates to more than maxBytes.
bool InflateToFile(const QByteArray& compressed, const QString& path, qint64 maxBytes, QString* error);
// The same for a zlib stream in the file source, read in small pieces.
bool InflateFileToFile(const QString& source, const QString& path, qint64 maxBytes, QString* error);

// Reads the MExport rows (Id order; with blobs also BlobData) and, with sysData,
// the SysData values of an uploaded export database. At most maxRows + 1 rows are
// read, so a caller sees when there are more than maxRows. No value may be longer
// than the file itself, and all values together no more than the file's size plus
// a little, so a damaged file that shares pages between rows cannot grow memory.
bool ReadUploadedExport(const QString& file, const TUploadLimits& limits, int maxRows,
                        QVector<TExportRowData>& rows, QMap<int, QString>* sysData, QVector<QByteArray>* blobs,
                        QString* error);
