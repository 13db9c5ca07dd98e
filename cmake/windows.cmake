# The Windows build (the windows preset: MinGW-w64, its tests under wine):
# every room, each linked as cmake/rooms.cmake says, with Windows's own
# console host and file services.
# The terminal's room is the Windows console's host alone, below.
set(vmonedit_windows_rooms ${vmonedit_rooms})
list(REMOVE_ITEM vmonedit_windows_rooms terminal)
# The file services' own files for Unix; fileops_windows.cpp and
# posix_windows.cpp take their place.
set(vmonedit_unix_only_sources ${PROJECT_SOURCE_DIR}/dosfile/fileops.cpp ${PROJECT_SOURCE_DIR}/dosfile/fileops_real.cpp)
foreach(room ${vmonedit_windows_rooms})
  vmonedit_library(${room} ${vmonedit_reach_${room}})
endforeach()
# What the file services take from POSIX and Windows lacks, before every
# file of the rooms that reach them (dosfile/posix_windows.h); the owner
# checks need advapi32, the home directory userenv.
foreach(room dosfile monsters editor table program)
  target_compile_options(${room} PRIVATE -include ${PROJECT_SOURCE_DIR}/dosfile/posix_windows.h)
endforeach()
target_link_libraries(dosfile PUBLIC advapi32 userenv)

# The console's host: the Windows console's own, beside the Unix terminal's.
add_library(terminal STATIC ${PROJECT_SOURCE_DIR}/terminal/host_windows.cpp)
target_include_directories(terminal PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(terminal PUBLIC ${vmonedit_reach_terminal})

# The manual as plain UTF-8 text, for the release's zip: Windows has no man.
set(vmonedit_man ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/vmonedit.1 ${vmonedit_man} @ONLY)
find_program(VMONEDIT_GROFF groff)
if(VMONEDIT_GROFF)
  # Neither escape sequences nor overstriking for bold and underline (-cbou),
  # which a text file cannot show.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.txt
                     COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1 ${VMONEDIT_GROFF} -man -Tutf8 -P-cbou
                             ${vmonedit_man} > ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.txt
                     DEPENDS ${vmonedit_man}
                     COMMENT "The manual as text"
                     VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.txt)
endif()

# A program built here runs on any Windows without MinGW's own DLLs, and
# the same sources give the same bytes: no link time in the PE header.
add_link_options(-static -Wl,--no-insert-timestamp)
# MinGW keeps the stack protector's and the fortified calls' checks in
# libssp, which the driver links only when the link is told of them too.
if(VMONEDIT_HARDEN)
  add_link_options(-fstack-protector-strong)
endif()

# The program, and the sample monster file's writer the tests use.
add_executable(vmonedit program/main.cpp)
target_compile_options(vmonedit PRIVATE -include ${PROJECT_SOURCE_DIR}/dosfile/posix_windows.h)
target_link_libraries(vmonedit PRIVATE program)
add_subdirectory(tests/support)
add_executable(make-monsters tools/make_monsters.cpp)
target_link_libraries(make-monsters PRIVATE monstergen)
enable_testing()
if(VMONEDIT_TESTS)
  # No GoogleTest is packaged for MinGW: the one Debian ships as source is
  # built with the cross compiler.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The unit tests of the rooms that reach the file services see the same
  # stand-ins, and a few of their own.
  set(vmonedit_windows_test_includes "SHELL:-include ${PROJECT_SOURCE_DIR}/dosfile/posix_windows.h"
                                     "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/posix_windows_tests.h")
  add_subdirectory(tests)
  # The console host on its own, under wine in a pseudo-terminal.
  add_executable(hostcheck tests/windows/hostcheck.cpp)
  target_link_libraries(hostcheck PRIVATE terminal console)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(mode keys break fault)
    add_test(NAME windows_console_host_${mode}
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/host_session.py
                     ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine $<TARGET_FILE:hostcheck>
                     ${mode})
    set_tests_properties(windows_console_host_${mode} PROPERTIES LABELS "e2e;terminal" TIMEOUT 60)
  endforeach()
  # The program from start to quit, and its export beside the Linux one's.
  add_test(NAME windows_program_spine
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/spine_session.py
                   ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine $<TARGET_FILE:vmonedit>
                   $<TARGET_FILE:make-monsters>)
  set(VMONEDIT_LINUX_PROGRAM ${PROJECT_SOURCE_DIR}/build/vmonedit CACHE FILEPATH
      "The Linux program whose export vmonedit.exe's must equal (the default preset's)")
  add_test(NAME windows_table_export
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/export_same.sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                   ${CMAKE_BINARY_DIR}/wine $<TARGET_FILE:vmonedit> $<TARGET_FILE:make-monsters>
                   ${VMONEDIT_LINUX_PROGRAM})
  # wine started with an address space laid out without randomness.
  add_test(NAME windows_wine_run_layout
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine_run_layout.sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
  set_tests_properties(windows_wine_run_layout PROPERTIES LABELS "unit;build" TIMEOUT 60)
  # A name beyond ASCII, under no locale at all, as on a fresh system.
  add_test(NAME windows_name_without_a_locale
           COMMAND ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LC_CTYPE --unset=LANG
                   ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine
                   $<TARGET_FILE:dosfile_fileops_windows_test>
                   --gtest_filter=FileOpsWindows.ANameBeyondTheAnsiCodePageIsKeptAsItIs)
  # One case, passed: a filter that matches nothing would pass too.
  set_tests_properties(windows_name_without_a_locale PROPERTIES LABELS "unit;dosfile" TIMEOUT 60
                       PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\.")
  set_tests_properties(windows_program_spine PROPERTIES LABELS "e2e;program" TIMEOUT 120)
  set_tests_properties(windows_table_export PROPERTIES LABELS "e2e;table" TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
