// Location fixes and geocoding jobs: one fix when a screen or a timer asks for
// it (time, position, address and movement go into the global slots 34..37),
// continuous tracking in mode 3, and the geocoding of the addresses the portal
// hands out one at a time.
#include "common/datetime.h"
#include "core/geocoderhttp.h"
#include "core/mappobject.h"
#include "device/geocoder.h"
#include "device/civicaddress.h"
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

QString TMAppObject::CurrentPosition() const {
    const TGPSObject* gps = GPSObject.get();
    if (!gps || NowDays() > gps->GetGPSValidUntil())
        return QString();
    return GlobalValues.Get(35);
}

void TMAppObject::SetGeocoderURL(const QString& url) {
    TGeocoderConfig config;
    config.BaseUrl = url.trimmed();
    config.UserAgent = QStringLiteral("TamberMobile/%1").arg(Version);
    config.Http = std::make_shared<TGeocoderHttp>();
    config.Sleep = [this](int ms) { Sleep(ms); };
    GPSObject->SetGeocoder(config);
}

namespace {
// A geocoding run counts as going on this long after its last step; a run that
// stopped (its next step was cancelled) thus frees the position job again.
constexpr double kGeoRunGrace = 60.0 / 86400.0;
// A reverse request of the position job that has not answered after this long no
// longer holds the geocoding job back.
constexpr double kReverseTimeout = 30.0 / 86400.0;
// How many times a geocoding step is put off for a busy geocoder before it goes ahead.
constexpr int kMaxGeoWaits = 12;
} // namespace

bool TMAppObject::GeocodingActive() const {
    std::lock_guard guard(GeoLock);
    return NowDays() < GeoActiveUntil;
}

bool TMAppObject::PositionReverseRunning() const {
    std::lock_guard guard(GeoLock);
    return PositionReverseSince > 0 && NowDays() - PositionReverseSince < kReverseTimeout;
}

void TMAppObject::ResumeTracking() {
    // The forward request switched the sensor off; continuous tracking, which
    // goes on from fix to fix, is asked for its next fix again.
    if (GPSMode == 3)
        ExecuteTask(10003);
}

bool TMAppObject::PutOffGeocodingStep(int code) {
    if (!PositionReverseRunning()) {
        std::lock_guard guard(GeoLock);
        GeoWaits = 0;
        return false;
    }
    {
        std::lock_guard guard(GeoLock);
        if (++GeoWaits > kMaxGeoWaits) {
            GeoWaits = 0;
            return false;
        }
        GeoActiveUntil = NowDays() + kGeoRunGrace;
    }
    ExecuteTask(code);
    return true;
}

void TMAppObject::CallGPS(const QString& gpsModeRequired) {
    TGPSObject* gps = GPSObject.get();
    const bool geocoding = GeocodingActive();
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
        bool forwardRunning = false;
        {
            std::lock_guard guard(GeoLock);
            forwardRunning = GeoForwardRunning && geocoding;
        }
        if (forwardRunning) {
            // The geocoding job's forward request is out: the sensor stays off until
            // its point is taken, and the next request comes as the next fix would.
            if (GPSMode == 3)
                ExecuteTask(10003);
            return;
        }
        try {
            // A geocoding job keeps its lines (the location object reads them too).
            if (!geocoding)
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
        // The sensor's own fix: during a geocoding run the location object also
        // holds the job's point, which is the order's and never the device's.
        const QString position = gps->GetSensorPosition();
        if (!position.isEmpty()) {
            GlobalValues.Set(34, FormatGermanDateTime(gps->GetSensorTimeStamp(), true));
            GlobalValues.Set(35, position);
            SetFixAccuracy(gps->GetAccuracy());
            GlobalValues.Set(37, gps->GetAltitude() + QStringLiteral(" / ") + gps->GetSpeed(true) +
                                     QStringLiteral(" / ") + gps->GetHeading());
            if (gps->SensorActive())
                gps->SwitchSensor(false);
            // The geocoder serves one request at a time: during a geocoding run the
            // run has it, and the address of the fix (slot 36) waits for a later fix.
            if (!GeocodingActive() && !PositionReverseRunning()) {
                {
                    std::lock_guard guard(GeoLock);
                    PositionReverseSince = NowDays();
                }
                gps->GeocodeReverseFinished.Set([this] { ExecReverseGPSData(); });
                if (!gps->ReverseGeocode(gps->GetSensorCoord())) {
                    gps->GeocodeReverseFinished.Clear();
                    std::lock_guard guard(GeoLock);
                    PositionReverseSince = 0;
                }
            }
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
    std::lock_guard guard(GeoLock);
    PositionReverseSince = 0;
}

void TMAppObject::CallGeocoding(bool firstAttempt) {
    TGPSObject* gps = GPSObject.get();
    if (!gps->GeocoderSupported())
        return;
    if (firstAttempt) {
        TDataTransfer t;
        AimAtPortal(t);
        const QStringList lines = AnswerLines(t.DownloadGeocodingData(QString::number(License.load())));
        gps->SetGeocodingData(lines);
        std::lock_guard guard(GeoLock);
        GeoJobLines = lines;
        GeoPosition.clear();
        GeoActiveUntil = lines.size() > 7 ? NowDays() + kGeoRunGrace : 0;
    }
    QStringList job;
    {
        std::lock_guard guard(GeoLock);
        // A job handed to the location object directly (not fetched here) counts too.
        if (GeoJobLines.size() <= 7 && !firstAttempt) {
            GeoJobLines = gps->GetGeocodingData();
            GeoActiveUntil = GeoJobLines.size() > 7 ? NowDays() + kGeoRunGrace : 0;
        }
        job = GeoJobLines;
    }
    if (job.size() <= 7) {
        std::lock_guard guard(GeoLock);
        GeoActiveUntil = 0;
        return; // the job list is finished
    }
    // The position job's address request still holds the geocoder: a little later.
    if (PutOffGeocodingStep(5002))
        return;
    gps->SetGeocodingData(job);
    {
        std::lock_guard guard(GeoLock);
        GeoForwardRunning = true;
        GeoActiveUntil = NowDays() + kGeoRunGrace;
    }
    gps->SwitchSensor(false);
    gps->GeocodeFinished.Set([this] { CheckGeocoding(); });
    gps->GeocodeFailed.Set([this] { FailedGeocodingData(); });
    if (!gps->Geocode(job.at(1), job.at(2), job.at(3), job.at(4), job.at(5), job.at(6))) {
        {
            std::lock_guard guard(GeoLock);
            GeoForwardRunning = false;
            GeoActiveUntil = 0;
        }
        ResumeTracking();
        ShowErrorMsg(gps->GetGPSErrorMsg());
    }
}

void TMAppObject::CheckGeocoding() {
    TGPSObject* gps = GPSObject.get();
    gps->GeocodeFinished.Clear();
    gps->GeocodeFailed.Clear();
    const int task = CurrentTaskWaitTime.load();
    if (task == 5000 || task == 5002) {
        // Straight from the geocoder: the point found is the job's, taken now
        // before any fix can move the location object's coordinate; the sensor may
        // run again. The rest runs on a task thread.
        const TLocationCoord2D found = gps->GetCoord();
        const QString position = gps->GetPosition();
        {
            std::lock_guard guard(GeoLock);
            GeoLatitude = found.Latitude;
            GeoLongitude = found.Longitude;
            GeoPosition = position;
            GeoForwardRunning = false;
            GeoActiveUntil = NowDays() + kGeoRunGrace;
        }
        ResumeTracking();
        ExecuteTask(5001);
        return;
    }
    if (PutOffGeocodingStep(5001))
        return;
    TLocationCoord2D point;
    {
        std::lock_guard guard(GeoLock);
        point.Latitude = GeoLatitude;
        point.Longitude = GeoLongitude;
        GeoActiveUntil = NowDays() + kGeoRunGrace;
    }
    gps->GeocodeReverseFinished.Set([this] { ExecGeocodingData(); });
    if (!gps->ReverseGeocode(point)) {
        // Not even started: the job is reported as it stands, so the run goes on.
        ExecGeocodingData();
    }
}

void TMAppObject::ExecGeocodingData() {
    TGPSObject* gps = GPSObject.get();
    gps->GeocodeReverseFinished.Clear();
    QString position;
    QStringList job;
    {
        std::lock_guard guard(GeoLock);
        position = GeoPosition;
        job = GeoJobLines;
        GeoJobLines.clear(); // reported once
        GeoActiveUntil = NowDays() + kGeoRunGrace;
    }
    ShowInfoMsg(QStringLiteral("%1: %2").arg(gps->GetReverseGeocodingAddress(), position));
    if (job.size() > 7) {
        TDataTransfer t;
        AimAtPortal(t);
        t.UploadGeocodingData(QString::number(License.load()), job.at(7), job.at(0), position,
                              QString::number(gps->GetGeocodingQuality()));
    }
    if (CurrentTaskWaitTime.load() == 5001 && Mask == 161)
        ExecuteTask(5000);
    else {
        std::lock_guard guard(GeoLock);
        GeoActiveUntil = 0;
    }
}

void TMAppObject::FailedGeocodingData() {
    TGPSObject* gps = GPSObject.get();
    QStringList job;
    {
        std::lock_guard guard(GeoLock);
        GeoForwardRunning = false;
        job = GeoJobLines;
    }
    ResumeTracking();
    if (job.size() > 7 && !job.at(4).isEmpty()) {
        // Once more without the town part, 5 s later.
        gps->CancelGeocoding();
        job[4].clear();
        gps->SetGeocodingData(job);
        {
            std::lock_guard guard(GeoLock);
            GeoJobLines = job;
            GeoActiveUntil = NowDays() + kGeoRunGrace;
        }
        ExecuteTask(5002);
        return;
    }
    gps->GeocodeFinished.Clear();
    gps->GeocodeFailed.Clear();
    {
        std::lock_guard guard(GeoLock);
        GeoJobLines.clear();
    }
    if (job.size() > 7) {
        TDataTransfer t;
        AimAtPortal(t);
        t.UploadGeocodingData(QString::number(License.load()), job.at(7), job.at(0), QStringLiteral("0,0"),
                              QStringLiteral("0"));
    }
    ExecuteTask(5000);
}
