# A level driven through the streets at traffic "normal", recorded headless (where nobody watches and
# nobody walks) and played back twice in a window (where the people walk, step aside and hurry), from
# the command line (cmake -P): both playbacks end with the truck where the recording left it, to the
# bit, and neither departs from the recording's physics hashes on the way.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
file(WRITE ${WORK}/data/prefs.json
     "{\"format\": 1, \"values\": {\"SetUp\": {\"int\": 1}, \"CurrentLevel\": {\"int\": 2}}}\n")
file(WRITE ${WORK}/data/options.json "{\"traffic\": \"normal\"}\n")
include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

run_game(out rc --headless --level 2 --autopilot --traffic normal --frames 600 --record ${WORK}/people.rvr)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "recording level 2: exit status ${rc}\n${out}")
endif()
end_position(recorded "${out}" "the recording")
foreach(n 1 2)
  run_game(out rc --replay ${WORK}/people.rvr)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "replay ${n}: exit status ${rc}\n${out}")
  endif()
  end_position(played "${out}" "replay ${n}")
  if(NOT played STREQUAL recorded)
    message(FATAL_ERROR "replay ${n} ended elsewhere:\n  recorded: ${recorded}\n  replayed: ${played}")
  endif()
endforeach()
