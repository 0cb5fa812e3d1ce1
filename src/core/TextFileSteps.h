#pragma once

#include "core/TextFile.h"

// For the system's own writer (TextFileWin.cpp): whether the tests' fault or
// step hook fails this step of a write (a throwing hook stands for the
// program killed there).
bool WriteStepFails(WriteFault step);
