#pragma once

// Win32 for the tests of the Windows rules, without the window system's
// macros that share names with the program's own message box flags.
// std::min and std::max, not the window system's macros
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef MessageBox
#undef MB_OK
#undef MB_ICONSTOP
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef IDOK
