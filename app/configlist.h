#pragma once
// The configuration list (mask 170): one item per configuration stored on the
// device (TMAppObject::GetPortalDBs). Choosing one switches the device to it
// (ChangeDB) on a worker thread and restarts on the user-interface thread.
class QAbstractButton;
class TDefaultMobileForm;

namespace ConfigList {

// Adds the stored configurations to list box 2900 (after what the definitions put there).
void BuildConfigurationList(TDefaultMobileForm& form);
// The tap on a configuration item: refused while a switch or a transfer runs.
void ExecForm170(TDefaultMobileForm& form, QAbstractButton* button);
// One configuration switch or setup command at a time: TryBeginCommand is
// false while one runs; EndCommand (on any thread) ends it.
bool TryBeginCommand();
void EndCommand();
bool CommandRunning();

} // namespace ConfigList
