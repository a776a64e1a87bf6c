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
//
// The sensor runs on a thread of its own (device/positionfeed.h): opening and
// reading a source never waits on the creating thread, and however fast a
// source delivers, the creating thread handles at most the newest fix each time
// its event loop comes round. A fix whose time is more than a day away from the
// system clock (a receiver's wrong date) is no fix.
//
// The sensor's fix and the geocoder's coordinate are kept apart: while a
// geocoding job is set (SetGeocodingData) the coordinate and position texts are
// the geocoder's result, otherwise the sensor's last fix; neither overwrites the
// other.
#include "common/datetime.h"
#include "device/civicaddress.h"
#include "common/eventslot.h"

#include <QGeoPositionInfo>
#include <QString>
#include <QStringList>
#include <QtNumeric>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;
class TPositionFeed;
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

    // While a geocoding job is set, GetCoord and GetPosition give the geocoder's
    // result for it; the Sensor forms always give the last fix of the sensor
    // (GetSensorPosition empty once the fix is no longer current).
    TLocationCoord2D GetCoord() const;
    TLocationCoord2D GetSensorCoord() const;
    QString GetSensorPosition() const;
    // The horizontal accuracy the source reported for the last fix, whole metres
    // (rounded up) as text; empty when it reported none.
    QString GetAccuracy() const;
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
    void SwitchSensorHere(bool active); // on the sensor's thread
    void Deliver(const QGeoPositionInfo& info); // on the sensor's thread

    mutable std::mutex Lock;
    QString PositionSourceText;
    std::unique_ptr<QThread> SensorThread;    // started with the first switch-on
    QObject* Context = nullptr;                // lives on SensorThread
    TPositionFeed* Feed = nullptr;             // child of Context
    QObject* Notifier = nullptr;               // lives on the creating thread
    std::optional<QGeoPositionInfo> Pending;   // the newest fix not yet handled
    bool Active = false;
    std::unique_ptr<TGeocoder> Geocoder;

    QString ErrorMsg;
    TLocationCoord2D Coord;     // the sensor's last fix
    std::optional<TLocationCoord2D> GeoCoord; // the geocoder's result for the job
    double Accuracy = qQNaN();
    double Altitude = 0;
    double Speed = 0;
    double Heading = 0;
    TDateTime SensorTimeStamp = 0; // UTC
    TCivicAddress GeocodingAddress;
    TCivicAddress ReverseGeocodingAddress;
    TDateTime GPSValidUntil = 0;
    QStringList GeocodingData;
};
