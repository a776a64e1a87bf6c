#pragma once
// One simulated device of the load run, speaking the transfer protocol the way
// the client does: it enrols, fetches its first import, then repeats transfer
// cycles (connectivity check, queue upload with new rows, now and then a photo
// as its own one-row upload, import download, now and then a geocoding job and
// its result) until told to stop. Each cycle uses one connection, as the
// client's transfer object does.
#include "portal/load/loadstats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

struct TLoadSetup {
    QStringList Endpoints; // transfer endpoints ("…/tools/webtools.dll"); requests go round them
    QString CaFile;
    QByteArray ExportTemplate; // an empty export database (SysData, MExport)
    int RowsPerUpload = 5;
    int FileEvery = 3;    // a photo every N cycles
    int GeoEvery = 4;     // a geocoding job every N cycles
    int StatusEvery = 10; // an order status row every N cycles
    int FileBytes = 20000;
    int PauseMs = 0; // between cycles
    int Tenant = 4711;
    long TimeoutMs = 60000;
};

void RunLoadDevice(int index, const TLoadSetup& setup, TLoadStats& stats, const std::atomic<bool>& stop);
