#pragma once
// The start-up check of the deployment settings (common/settings.h): every
// TAMBER_* setting the client reads, its value checked where a wrong one would
// otherwise turn silently into a default (a portal or geocoder address that is
// not https, a port out of range, an unreadable CA file, a data folder that
// cannot be written). Each problem is one line naming the setting, where it
// came from and what is wrong.
#include <QStringList>

// The names of every setting the client reads, in the README's order.
QStringList DeploymentSettingNames();
// One line per bad value; empty when all are usable.
QStringList CheckDeploymentSettings();
