# The rooms, lowest first: a folder and a library each, and the rooms each
# may include from besides its own headers. This is the one copy:
# CMakeLists.txt links each room's library to the rooms it names here,
# tests/check_layers.cmake fails on an include that goes anywhere else, and
# each test is labelled with the room it tests (tests/CMakeLists.txt).
#
# Only program/ reaches terminal/, the real terminal: everything else sees
# it through the console's seam (console/host.h).
set(vmonedit_rooms "")

# A room reaches only rooms named before it, so the graph has no cycle.
macro(vmonedit_room name)
  foreach(below ${ARGN})
    list(FIND vmonedit_rooms ${below} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "room ${name} reaches ${below}, which is not a room below it")
    endif()
  endforeach()
  list(APPEND vmonedit_rooms ${name})
  set(vmonedit_reach_${name} ${ARGN})
endmacro()

vmonedit_room(console)
vmonedit_room(dosfile console)
# The terminal's two pure translators, beneath its host: frames to bytes,
# and key bytes to PC codes.
vmonedit_room(render console)
vmonedit_room(keys console)
vmonedit_room(terminal render keys console)
vmonedit_room(output console)
vmonedit_room(input console)
vmonedit_room(monsters dosfile output console)
vmonedit_room(editor monsters input output console)
vmonedit_room(table monsters dosfile output console)
vmonedit_room(program editor table monsters dosfile terminal output console)

# The rooms these are or reach, lowest first, for a build that compiles
# their sources on its own (the fuzzers').
function(vmonedit_rooms_under out)
  set(wanted ${ARGN})
  set(under "")
  list(REVERSE vmonedit_rooms)
  foreach(room ${vmonedit_rooms})
    if(room IN_LIST wanted)
      list(PREPEND under ${room})
      list(APPEND wanted ${vmonedit_reach_${room}})
    endif()
  endforeach()
  set(${out} ${under} PARENT_SCOPE)
endfunction()
