// Process settings Qt WebEngine needs before the application object exists.
#pragma once

// Prepares the process for Qt WebEngine; must run before the application object exists.
// Chromium's sandbox cannot run as root (CI, containers), so it is switched off there, loudly.
void prepareWebEngine();
