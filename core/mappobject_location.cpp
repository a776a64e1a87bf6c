// Location fixes and geocoding jobs: one fix when a screen or a timer asks for
// it (time, position, address and movement go into the global slots 34..37),
// continuous tracking in mode 3, and the geocoding of the addresses the portal
// hands out one at a time.
#include "common/datetime.h"
#include "core/geocoderhttp.h"
#include "core/mappobject.h"
#include "device/geocoder.h"
#include "device/location.h"
#include "net/datatransfer.h"

namespace {

// The portal's answer as lines; a trailing line break ends the last line, empty
// lines in between (an empty town part) stay.
QStringList AnswerLines(const QString& body) {
    QStringList lines = body.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TGPSObject* TMAppObject::GetGPSObject() const {
    return GPSObject.get();
}

void TMAppObject::SetGeocoderURL(const QString& url) {
    TGeocoderConfig config;
    config.BaseUrl = url.trimmed();
    config.UserAgent = QStringLiteral("TamberMobile/%1").arg(Version);
    config.Http = std::make_shared<TGeocoderHttp>();
    config.Sleep = [this](int ms) { Sleep(ms); };
    GPSObject->SetGeocoder(config);
}

void TMAppObject::CallGPS(const QString& gpsModeRequired) {
    TGPSObject* gps = GPSObject.get();
    if (NowDays() > gps->GetGPSValidUntil()) {
        // The last fix is stale.
        GlobalValues.Set(34, QString());
        GlobalValues.Set(35, QString());
        GlobalValues.Set(36, QString());
        SetFixAccuracy(QString());
        if (gps->SensorActive()) {
            gps->SwitchSensor(false);
            Sleep(100);
        }
    }
    if (QString::number(GPSMode.load()).compare(gpsModeRequired) >= 0) {
        try {
            gps->SetGeocodingData(QStringList());
            gps->LocationChanged.Set([this] { ExecGPSData(); });
            if (!gps->SensorActive())
                gps->SwitchSensor(true);
        } catch (...) {
        }
    }
}

void TMAppObject::ExecGPSData() {
    TGPSObject* gps = GPSObject.get();
    try {
        // During the notification the validity still belongs to the previous fix:
        // after a pause the first fix reads as empty and only the next one counts.
        const QString position = gps->GetPosition();
        if (!position.isEmpty()) {
            GlobalValues.Set(34, FormatGermanDateTime(gps->GetSensorTimeStamp(), true));
            GlobalValues.Set(35, position);
            SetFixAccuracy(gps->GetAccuracy());
            GlobalValues.Set(37, gps->GetAltitude() + QStringLiteral(" / ") + gps->GetSpeed(true) +
                                     QStringLiteral(" / ") + gps->GetHeading());
            if (gps->SensorActive())
                gps->SwitchSensor(false);
            gps->GeocodeReverseFinished.Set([this] { ExecReverseGPSData(); });
            gps->ReverseGeocode(gps->GetCoord());
        }
    } catch (...) {
    }
    if (GPSMode == 3)
        ExecuteTask(10003);
}

void TMAppObject::ExecReverseGPSData() {
    TGPSObject* gps = GPSObject.get();
    gps->GeocodeReverseFinished.Clear();
    try {
        GlobalValues.Set(36, gps->GetReverseGeocodingAddress());
    } catch (...) {
    }
}

void TMAppObject::CallGeocoding(bool firstAttempt) {
    TGPSObject* gps = GPSObject.get();
    if (!gps->GeocoderSupported())
        return;
    if (firstAttempt) {
        TDataTransfer t;
        AimAtPortal(t);
        gps->SetGeocodingData(AnswerLines(t.DownloadGeocodingData(QString::number(License.load()))));
    }
    const QStringList job = gps->GetGeocodingData();
    if (job.size() <= 7)
        return; // the job list is finished
    gps->SwitchSensor(false);
    gps->GeocodeFinished.Set([this] { CheckGeocoding(); });
    gps->GeocodeFailed.Set([this] { FailedGeocodingData(); });
    if (!gps->Geocode(job.at(1), job.at(2), job.at(3), job.at(4), job.at(5), job.at(6)))
        ShowErrorMsg(gps->GetGPSErrorMsg());
}

void TMAppObject::CheckGeocoding() {
    TGPSObject* gps = GPSObject.get();
    gps->GeocodeFinished.Clear();
    gps->GeocodeFailed.Clear();
    const int task = CurrentTaskWaitTime.load();
    if (task == 5000 || task == 5002) {
        // Straight from the geocoder: the rest runs on a task thread.
        ExecuteTask(5001);
        return;
    }
    gps->GeocodeReverseFinished.Set([this] { ExecGeocodingData(); });
    gps->ReverseGeocode(gps->GetCoord());
}

void TMAppObject::ExecGeocodingData() {
    TGPSObject* gps = GPSObject.get();
    gps->GeocodeReverseFinished.Clear();
    const QString position = gps->GetPosition();
    ShowInfoMsg(QStringLiteral("%1: %2").arg(gps->GetReverseGeocodingAddress(), position));
    const QStringList job = gps->GetGeocodingData();
    if (job.size() > 7) {
        TDataTransfer t;
        AimAtPortal(t);
        t.UploadGeocodingData(QString::number(License.load()), job.at(7), job.at(0), position,
                              QString::number(gps->GetGeocodingQuality()));
    }
    if (CurrentTaskWaitTime.load() == 5001 && Mask == 161)
        ExecuteTask(5000);
}

void TMAppObject::FailedGeocodingData() {
    TGPSObject* gps = GPSObject.get();
    QStringList job = gps->GetGeocodingData();
    if (job.size() > 7 && !job.at(4).isEmpty()) {
        // Once more without the town part, 5 s later.
        gps->CancelGeocoding();
        job[4].clear();
        gps->SetGeocodingData(job);
        ExecuteTask(5002);
        return;
    }
    gps->GeocodeFinished.Clear();
    gps->GeocodeFailed.Clear();
    if (job.size() > 7) {
        TDataTransfer t;
        AimAtPortal(t);
        t.UploadGeocodingData(QString::number(License.load()), job.at(7), job.at(0), QStringLiteral("0,0"),
                              QStringLiteral("0"));
    }
    ExecuteTask(5000);
}
