# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads:
# Qt needs std::thread and friends). Used for the static Qt, libjpeg-turbo
# and the program itself (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)
# the cross-built libraries' prefixes (QUILLORA_WINDOWS_PREFIXES, ;-separated)
# and the compiler's own sysroot; never the build machine's /usr
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUILLORA_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the prefixes too
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLORA_WINDOWS_PREFIXES)
