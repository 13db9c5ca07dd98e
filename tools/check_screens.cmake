# cmake -DSCREENSHOT=... -DSCREENS_DIR=... -DOUT_DIR=... -P check_screens.cmake
# Draws the screens afresh into OUT_DIR, checks that each shows what its
# screen is known by, and that docs/screens holds the same pictures.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${SCREENSHOT} ${OUT_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "screenshot failed: ${result}")
endif()

set(menu_marks "VARN MONSTER EDITOR" "List monsters" "Command:")
set(list_marks "Strength: " "More &lt;y/n&gt;:")
set(edit_marks "EDITING A MONSTER" "Hit Points: " "Command (Q to quit):")
set(stale "")
foreach(screen menu list edit)
  file(READ ${OUT_DIR}/${screen}.svg svg)
  foreach(mark ${${screen}_marks})
    # The glyphs stand one to a cell, so a row's text reads straight on.
    string(FIND "${svg}" "${mark}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${screen}.svg does not show \"${mark}\"")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${screen}.svg ${SCREENS_DIR}/${screen}.svg
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${screen}.svg)
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "docs/screens is out of date (${stale}): run cmake --build <build dir> --target screens")
endif()
