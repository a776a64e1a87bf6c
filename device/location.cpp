#include "device/location.h"

TGPSObject::TGPSObject() : GPSValidUntil(NowDays()) {}

TGPSObject::~TGPSObject() = default;

bool TGPSObject::SwitchSensor(bool active) {
    if (!active) {
        Active = false;
        return true;
    }
    ErrorMsg = QStringLiteral("Kein Positionssensor verfügbar");
    return false;
}
