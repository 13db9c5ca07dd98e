# The Windows build (the windows preset: MinGW-w64, its tests under wine).
# The rooms below that build there, and their unit tests; the rest of the
# program waits on its Windows file services and console host.
# Each links as cmake/rooms.cmake says.
set(vmonedit_windows_rooms console render keys output input)
foreach(room ${vmonedit_windows_rooms})
  vmonedit_library(${room} ${vmonedit_reach_${room}})
endforeach()

# A program built here runs on any Windows without MinGW's own DLLs.
add_link_options(-static)
# MinGW keeps the stack protector's and the fortified calls' checks in
# libssp, which the driver links only when the link is told of them too.
if(VMONEDIT_HARDEN)
  add_link_options(-fstack-protector-strong)
endif()

add_subdirectory(tests/support)
enable_testing()
if(VMONEDIT_TESTS)
  # No GoogleTest is packaged for MinGW: the one Debian ships as source is
  # built with the cross compiler.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()
