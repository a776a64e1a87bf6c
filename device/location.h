#pragma once
// TGPSObject: the location sensor and geocoder of the application core. For now
// it only carries the state the core reads at start-up and shutdown: the sensor
// is created switched off and no position is delivered.
#include "common/datetime.h"

#include <QString>
#include <QStringList>

class TGPSObject {
public:
    TGPSObject();
    ~TGPSObject();
    TGPSObject(const TGPSObject&) = delete;
    TGPSObject& operator=(const TGPSObject&) = delete;

    QString GetGPSErrorMsg() const { return ErrorMsg; }
    bool GeocoderSupported() const { return false; }
    bool SensorActive() const { return Active; }
    // Sets the sensor state; false (with ErrorMsg) when it cannot be changed.
    bool SwitchSensor(bool active);

    TDateTime GPSValidUntil = 0; // the last fix counts as current until then
    QStringList GeocodingData;   // the geocoding job in progress

private:
    QString ErrorMsg;
    bool Active = false;
};
