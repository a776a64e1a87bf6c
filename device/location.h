#pragma once
// TGPSObject: the location sensor and geocoder of the application core. It
// switches the sensor on and off, keeps the last fix with altitude, speed and
// heading, formats them as texts for screens and the export, geocodes an
// address to a coordinate and a coordinate to an address, and rates how well a
// forward result matches the address asked for.
//
// Results arrive asynchronously through the notification fields, which the
// caller sets before a request: fixes on the thread that created the object
// (it needs that thread's event loop), geocoder results on the geocoder's worker
// thread. Every method may be called from any thread; the state is guarded.
#include "common/datetime.h"
#include "device/civicaddress.h"
#include "common/eventslot.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QObject;
class TGeocoder;
struct TGeocoderConfig;

class TGPSObject {
public:
    // The sensor comes from TAMBER_POSITION_SOURCE (see device/nmeasource.h); it
    // is created switched off. No geocoder until SetGeocoder.
    TGPSObject();
    explicit TGPSObject(const QString& positionSource);
    ~TGPSObject();
    TGPSObject(const TGPSObject&) = delete;
    TGPSObject& operator=(const TGPSObject&) = delete;

    // Installs the geocoder (service address, transport, user agent, sleep);
    // an empty address leaves none.
    void SetGeocoder(const TGeocoderConfig& config);

    QString GetGPSErrorMsg() const;
    bool GeocoderSupported() const;
    bool SensorActive() const;
    // Sets the sensor state; false (with ErrorMsg) when there is no sensor.
    bool SwitchSensor(bool active);

    void CancelGeocoding();
    bool Geocode(const QString& country, const QString& zipCode, const QString& town, const QString& town2,
                 const QString& street, const QString& hnr);
    bool ReverseGeocode(TLocationCoord2D location);

    TLocationCoord2D GetCoord() const;
    TDateTime GetSensorTimeStamp() const; // local time
    QString GetPosition() const;
    QString GetAltitude() const;
    QString GetSpeed(bool kmh) const;
    QString GetHeading() const;
    QString GetReverseGeocodingAddress() const;
    int GetGeocodingQuality() const;

    // The handling of one fix (called by the sensor; public for tests).
    void LocationSensorChanged(const QGeoPositionInfo& info);
    // The geocoder's results (called on its worker thread).
    void GeocodeDone(const QList<TLocationCoord2D>& coords);
    void GeocodeReverseDone(const std::optional<TCivicAddress>& address);

    TEventSlot<> LocationChanged;
    TEventSlot<> GeocodeFinished;
    TEventSlot<> GeocodeReverseFinished;
    TEventSlot<> GeocodeFailed;

    // The last fix counts as current until then.
    TDateTime GetGPSValidUntil() const;
    void SetGPSValidUntil(TDateTime until);
    // The geocoding job in progress (the portal's lines).
    QStringList GetGeocodingData() const;
    void SetGeocodingData(const QStringList& lines);

private:
    void CreateSensor();
    void SwitchSensorHere(bool active); // on the sensor's thread

    mutable std::mutex Lock;
    QString PositionSourceText;
    QObject* Context = nullptr;                // lives on the creating thread
    QGeoPositionInfoSource* Sensor = nullptr; // child of Context
    bool Replay = false;                       // the sensor replays a file
    bool Active = false;
    std::unique_ptr<TGeocoder> Geocoder;

    QString ErrorMsg;
    TLocationCoord2D Coord;
    double Altitude = 0;
    double Speed = 0;
    double Heading = 0;
    TDateTime SensorTimeStamp = 0; // UTC
    TCivicAddress GeocodingAddress;
    TCivicAddress ReverseGeocodingAddress;
    TDateTime GPSValidUntil = 0;
    QStringList GeocodingData;
};
