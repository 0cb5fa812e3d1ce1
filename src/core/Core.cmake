# The widget-free core, Qt Core only: conversion, the numbers file, the save's
# decision, matching, drawing, pasted texts. Included by src/ (quillora_core)
# and by fuzz/ (built there with clang and the fuzzer's instrumentation), so
# that both build the same sources the same way.
#   quillora_add_core(<target> <folder of the generated ProductInfo.h>)
set(QUILLORA_CORE_SOURCES
  Exception.h ErrorText.cpp
  Convert.cpp Convert.h
  TextFile.cpp TextFile.h NameValueFile.cpp SaveTemporaries.cpp
  SaveCalls.cpp SaveCalls.h FileSystem.cpp FileSystem.h
  Random.cpp Random.h
  NumberGroups.cpp NumberGroups.h
  DiskGuard.cpp DiskGuard.h
  NumbersKeeper.cpp NumbersKeeper.h
  SideCopy.cpp SideCopy.h
  KeptGroups.h
  PastedGroups.cpp PastedGroups.h
  Match.cpp Match.h
  PastedDraw.cpp PastedDraw.h
  CheckReport.cpp CheckReport.h
  Draw.cpp Draw.h

)
# the file-system calls of the reader and the writer, each system's own
if(WIN32)
  list(APPEND QUILLORA_CORE_SOURCES FileSystemWin.cpp)
else()
  list(APPEND QUILLORA_CORE_SOURCES FileSystemPosix.cpp)
endif()
list(TRANSFORM QUILLORA_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
get_filename_component(QUILLORA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# the fingerprint of the numbers file (header only)
find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)

# Each library's sources see through their include root only the folders of
# src/ they may use: a folder of links made in the build tree, one link a
# folder ("core/Convert.h" is found, "platform/Timer.h" is not). An include
# that climbs out by "../" is refused by tests/include_cycles.py.
#   quillora_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder of src/>...)
function(quillora_include_root target scope)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${QUILLORA_SOURCE_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(quillora_add_core target generated)
  add_library(${target} STATIC ${generated}/ProductInfo.h ${QUILLORA_CORE_SOURCES})
  quillora_include_root(${target} PUBLIC core)
  target_include_directories(${target} PUBLIC ${generated})
  target_include_directories(${target} PRIVATE ${XXHASH_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC Qt6::Core)
endfunction()
