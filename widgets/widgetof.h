#pragma once
// The widget behind an object an application-wide event filter sees, or nullptr.
//
// Such a filter sees every object of the process, among them those of Debian's
// Qt WebEngine core (the web view's page items), which is built without RTTI.
// UndefinedBehaviorSanitizer's vptr check cannot read the type of those objects
// and reports any member call on them, although they are real QObjects. This
// function makes the one call that tells a widget from the rest in a file built
// without that check; callers then touch only widgets, whose types it can read.
class QObject;
class QWidget;

QWidget* WidgetOf(QObject* object);
