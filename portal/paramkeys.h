#pragma once
// The index of parameter keys that the control objects and the screen engine read,
// used by the scenario lint. Keys are compared without regard to case.
#include <QString>

// True when the key is read by some control object or by the screen engine:
// a plain key, a numbered key (GlobalValue1..30, SignumText1..10, Q1..Q4) or an
// inner-widget prefix (Label, Edit, Top, Detail, …) followed by a widget property.
bool IsKnownParamKey(const QString& key);

// The class that the hundreds of a CType select; empty when they name none.
QString ControlClassOfCType(int ctype);
