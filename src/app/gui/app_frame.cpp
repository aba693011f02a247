// app_frame.cpp: the frame of the application object. Until the tabs and the
// per-workbook frame exist it draws nothing and keeps the window open.
#include "app/gui/app_frame.h"

bool update_app_frame(App&) { return true; }
