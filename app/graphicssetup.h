#pragma once
// Process-wide graphics settings that Qt reads while the application object is
// built, so they are made before it exists.

// The web view's engine shares its graphics contexts, which Qt wants to know
// before the application object exists (the engine itself loads only with a
// page). Without a graphics device (no /dev/dri, as under Xvfb) no OpenGL is
// used at all: the screens and the web view draw in software, so the X
// platform's OpenGL integration is not loaded. Creating the shared context
// through it cost about half of the start-up under software OpenGL. A setting
// made by the user (QT_XCB_GL_INTEGRATION) is kept.
void PrepareGraphicsBeforeApplication();
