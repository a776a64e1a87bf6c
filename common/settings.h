#pragma once
// Deployment settings (the TAMBER_* names). Each comes from the environment,
// else from the user's settings file, else from the system's:
//   $XDG_CONFIG_HOME/TamberMobile/tamber-mobile.conf   (~/.config when unset)
//   $XDG_CONFIG_DIRS/TamberMobile/tamber-mobile.conf   (/etc/xdg when unset; the
//                                                       first folder listed wins)
// The files are INI files whose keys are the same names (TAMBER_PORTAL_URL=...,
// in the [General] section or before any section). A variable that is set, even
// to an empty text, wins over the files. The files are read at every call, so a
// test or a long-running program sees a changed file.
#include <QString>
#include <QStringList>
#include <optional>

// The value, or nothing when neither the environment nor a file names it.
std::optional<QString> TamberSettingValue(const char* name);
// The value, empty when not set anywhere.
QString TamberSetting(const char* name);
// Where the value comes from: "environment", the path of the file, or empty.
QString TamberSettingOrigin(const char* name);
// The settings files in the order they are consulted (the user's first).
QStringList TamberSettingFiles();
