#pragma once
// The factory of control objects: the class of a screen element is chosen by
// its CType div 100 (or, where registered, by CType div 10). Each library that
// brings control classes registers them once at start-up; the standard classes
// of simple elements are registered by RegisterStandardControlClasses().
#include <functional>

class TControlObject;

using TControlObjectCreator = std::function<TControlObject*()>;

// The class for every CType whose div 100 is hundreds (replaces an earlier registration).
void RegisterControlClass(int hundreds, TControlObjectCreator creator);
// A finer registration for CType div 10 (for example 390 and 391); it wins over the hundreds.
void RegisterControlClassByTens(int tens, TControlObjectCreator creator);
// Removes the finer registration (for example 392..399 name no class).
void UnregisterControlClassByTens(int tens);
// A new object for cType (CType set, nothing else), or nullptr when no class is registered.
TControlObject* CreateControlObject(int cType);
// Registers the element classes of this library: 0 (no widget), tab control 1,
// tab item 2, panel 3, popup 5, image control 9, label 10, web browser 19,
// buttons 20, 21, 22 and progress bar 23. Idempotent.
void RegisterStandardControlClasses();
