#pragma once

#include "core/TextFile.h"

// For the system's own writer (TextFileWin.cpp): whether the tests' fault or
// step hook fails this step of a write (a throwing hook stands for the
// program killed there).
bool WriteStepFails(WriteFault step);
// Whether the tests' call hook fails this call of a save (the call is then
// not made, and counts as an I/O error).
bool SaveCallRefused(SaveCall call, const QByteArray &path);
