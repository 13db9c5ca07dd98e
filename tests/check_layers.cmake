# cmake -DROOT=<source tree> -P check_layers.cmake
#
# Fails when a file of a room includes a project header from a room it may
# not reach: one above it, a sibling, or one outside the rooms (tests,
# tools, bench), or when a room's folder has no README.md saying what it
# is. A room may always include its own headers.
#
# The rooms and what each may include come from cmake/rooms.cmake, which
# the build links by too.
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/rooms.cmake)

set(offences "")
set(unexplained "")
set(checked 0)
foreach(room ${vmonedit_rooms})
  # Each room says what it is in a README.md of its own.
  if(IS_DIRECTORY ${ROOT}/${room} AND NOT EXISTS ${ROOT}/${room}/README.md)
    string(APPEND unexplained "  ${room}/ has no README.md saying what the room is\n")
  endif()
  file(GLOB sources ${ROOT}/${room}/*.h ${ROOT}/${room}/*.cpp)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+/" folder "${header}")
      string(REGEX REPLACE "/$" "" folder "${folder}")
      set(allowed FALSE)
      if(folder STREQUAL room)
        set(allowed TRUE)
      elseif(folder)
        list(FIND vmonedit_reach_${room} ${folder} at)
        if(at GREATER -1)
          set(allowed TRUE)
        endif()
      elseif(header MATCHES "^config\\.h$")
        # The build's one configuration header, written by CMake.
        set(allowed TRUE)
      endif()
      if(NOT allowed)
        file(RELATIVE_PATH where ${ROOT} ${source})
        string(APPEND offences "  ${where} includes \"${header}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no room sources under ${ROOT}")
endif()
if(offences)
  message(FATAL_ERROR "includes that go where their room may not reach:\n${offences}${unexplained}")
endif()
if(unexplained)
  message(FATAL_ERROR "rooms without a word on what they are:\n${unexplained}")
endif()
message(STATUS "${checked} files, every include stays within its room's reach, and every room says what it is")
