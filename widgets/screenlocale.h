#pragma once
// The language the widgets speak. Month and day names of calendars and date
// popups, number formats of spin boxes and the toolkit's own texts (context
// menus, calendar navigation) are German whatever the machine's locale is;
// the formats the screens store are fixed elsewhere and do not follow it.
#include <QLocale>

class QWidget;

// German (Germany).
QLocale ScreenLocale();

// `widget` and the children that do not set a locale of their own speak
// ScreenLocale(). Popups are windows of their own: their owners set it on them.
void UseScreenLocale(QWidget* widget);

// Installs the toolkit's German translations (context menus, dialogs) once
// per process, when the system has them. Returns whether they were found.
bool InstallScreenTranslations();
