// app_frame.h: one frame of the application object, drawn by the window runner.
#pragma once
#include "app/app.h"

// Returns false when the application wants the window closed.
bool update_app_frame(App& app);
