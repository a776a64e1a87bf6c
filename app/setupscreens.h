#pragma once
// The setup screens, built in code from the same control objects definitions
// use, for the start states before the device can show its own screens:
//   1 initialisation error, 2 registration form, 3 waiting for the portal,
//   4 data incomplete.
// Their commands (clicked items 3193..3197): register the device (3196 without
// SysData 102), "already registered" download (3193, then 3196), data transfer
// (3197), re-commissioning (3195). Each runs on a worker thread and restarts the
// program (InitApp) on the user-interface thread; one command at a time.
#include <QString>

class TDefaultMobileForm;

namespace SetupScreens {

// The texts the setup screens show (the program title and the notice line are
// this installation's; the registration ini path comes from TAMBER_REGISTRATION_INI).
QString ProgramTitle();
QString NoticeLine();
QString RegistrationIniFile();

// Title and message of a setup type (1..4).
QString SetupTitle(int type);
QString SetupMessage(int type);

// Builds the setup screen of a type (1..4).
void BuildSetupScreen(TDefaultMobileForm& form, int type);
// Runs the setup command of a clicked item (3193..3197). False when nothing was
// started (3194, or a command is already running).
bool RunSetupCommand(TDefaultMobileForm& form, int cType);

// Whether a downloaded import database can be taken over: it opens as a
// database, holds portal values, names a device number (when the device knows its
// number already, expectedDevice > 0, that one), names no other device number
// text than deviceNr, and its base scenario has a start screen (the rule every
// later import follows).
bool IsImportDatabaseFor(const QString& file, int expectedDevice, const QString& deviceNr);

// Installs the setup screens, the order list and the configuration list in the form.
void InstallBuiltInScreens(TDefaultMobileForm& form);

} // namespace SetupScreens
