# Run by CPack on the staged files of the .deb, before they are packed: Debian keeps games in
# /usr/games, so the binary moves there and the menu entry starts it by that path (a desktop
# session's PATH need not hold /usr/games). A plain `cmake --install` keeps PREFIX/bin.
file(GLOB staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/roadvane"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/roadvane")
if(NOT staged)
  message(FATAL_ERROR "debian_layout: no usr/bin/roadvane under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(bin ${staged})
  get_filename_component(usr "${bin}/../.." ABSOLUTE)
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${bin}" "${usr}/games/roadvane")
  file(GLOB left "${usr}/bin/*")
  if(NOT left)
    file(REMOVE_RECURSE "${usr}/bin")
  endif()
  file(GLOB entries "${usr}/share/applications/*.desktop")
  foreach(entry ${entries})
    file(READ "${entry}" text)
    string(REGEX REPLACE "\nExec=roadvane" "\nExec=/usr/games/roadvane" text "${text}")
    file(WRITE "${entry}" "${text}")
  endforeach()
endforeach()
