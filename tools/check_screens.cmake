# cmake -DSCREENSHOT=... -DSCREENS_DIR=... -DOUT_DIR=... -DRSVG_CONVERT=... -P check_screens.cmake
# Draws the screens afresh into OUT_DIR, checks that each shows what its
# screen is known by, that librsvg draws every glyph in its cell, and that
# docs/screens holds the same pictures.
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin")
endif()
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
  # The glyphs of a run stand side by side, each in its own span, so a
  # row's text reads straight on once the tags are gone.
  string(REGEX REPLACE "<[^>]*>" "" text "${svg}")
  foreach(mark ${${screen}_marks})
    string(FIND "${text}" "${mark}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${screen}.svg does not show \"${mark}\"")
    endif()
  endforeach()
  execute_process(COMMAND ${CHECK_RENDER} ${RSVG_CONVERT} ${OUT_DIR}/${screen}.svg
                  RESULT_VARIABLE misdrawn OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT misdrawn EQUAL 0)
    message(FATAL_ERROR "${screen}.svg as librsvg draws it:\n${report}")
  endif()
  message(STATUS "${screen}.svg in librsvg: ${report}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${screen}.svg ${SCREENS_DIR}/${screen}.svg
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${screen}.svg)
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "docs/screens is out of date (${stale}): run cmake --build <build dir> --target screens")
endif()
