# The Windows build (the windows preset: MinGW-w64, its tests under wine).
# The rooms below that build there, and their unit tests, and the console's
# host; the rest of the program waits on its Windows file services.
# Each links as cmake/rooms.cmake says.
set(vmonedit_windows_rooms console render keys output input)
foreach(room ${vmonedit_windows_rooms})
  vmonedit_library(${room} ${vmonedit_reach_${room}})
endforeach()

# The console's host: the Windows console's own, beside the Unix terminal's.
add_library(terminal STATIC ${PROJECT_SOURCE_DIR}/terminal/host_windows.cpp)
target_include_directories(terminal PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(terminal PUBLIC ${vmonedit_reach_terminal})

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
  # The console host on its own, under wine in a pseudo-terminal.
  add_executable(hostcheck tests/windows/hostcheck.cpp)
  target_link_libraries(hostcheck PRIVATE terminal console)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(mode keys break)
    add_test(NAME windows_console_host_${mode}
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/host_session.py
                     ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine $<TARGET_FILE:hostcheck>
                     ${mode})
    set_tests_properties(windows_console_host_${mode} PROPERTIES LABELS "e2e;terminal" TIMEOUT 60)
  endforeach()
endif()
