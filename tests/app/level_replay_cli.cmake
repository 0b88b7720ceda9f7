# A level driven by the autopilot, recorded and played back twice from the command line (cmake -P):
# both playbacks end with the truck where the recording left it, to the bit, and the level's outcome
# in the same frame; the file drives, so --autopilot with --replay is refused.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
file(WRITE ${WORK}/data/prefs.json
     "{\"format\": 1, \"values\": {\"SetUp\": {\"int\": 1}, \"CurrentLevel\": {\"int\": 2}}}\n")

include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

run_game(out rc --headless --level 8 --autopilot --record ${WORK}/level8.rvr)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "recording level 8: exit status ${rc}\n${out}")
endif()
level_ending(recorded 8 "${out}" "the recording")
if(NOT recorded MATCHES "success")
  message(FATAL_ERROR "the recorded run did not win level 8: ${recorded}")
endif()
file(READ ${WORK}/level8.rvr file)
if(NOT file MATCHES "\nlevel 8\n" OR NOT file MATCHES "\nui close-instructions\n")
  message(FATAL_ERROR "the recording lacks its level or its pop-up press:\n${file}")
endif()

foreach(n 1 2)
  run_game(out rc --replay ${WORK}/level8.rvr --headless)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "replay ${n}: exit status ${rc}\n${out}")
  endif()
  level_ending(played 8 "${out}" "replay ${n}")
  if(NOT played STREQUAL recorded)
    message(FATAL_ERROR "replay ${n} ended otherwise:\n  recorded: ${recorded}\n  replayed: ${played}")
  endif()
endforeach()

run_game(out rc --replay ${WORK}/level8.rvr --level 8 --autopilot --headless)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "the file drives the run")
  message(FATAL_ERROR "--replay with --autopilot: exit status ${rc}, said:\n${out}")
endif()

# The autopilot's run in a window is recorded headless: the window's recording keeps the player's input.
run_game(out rc --level 8 --autopilot --record ${WORK}/window.rvr)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "a run with --autopilot is recorded with --headless")
  message(FATAL_ERROR "--record in a window with --autopilot: exit status ${rc}, said:\n${out}")
endif()

# Ads that fill by themselves cover the game when they show (the rewarded video as the level ends): the
# jump closes them for the autopilot, the recording keeps those presses and its replay makes them again.
file(WRITE ${WORK}/data/config.json "{\"ads_simulation\": {\"load_latency_frames\": 30}}\n")
run_game(out rc --headless --level 8 --autopilot --record ${WORK}/level8_ads.rvr)
level_ending(recorded 8 "${out}" "the recording with ads")
if(NOT rc STREQUAL "0" OR NOT recorded MATCHES "success")
  message(FATAL_ERROR "recording level 8 with ads: exit status ${rc}, ${recorded}\n${out}")
endif()
file(READ ${WORK}/level8_ads.rvr file)
if(NOT file MATCHES "\nui close-ad\n")
  message(FATAL_ERROR "the recording with ads closed none:\n${out}")
endif()
run_game(out rc --replay ${WORK}/level8_ads.rvr --headless)
level_ending(played 8 "${out}" "the replay with ads")
if(NOT rc STREQUAL "0" OR NOT played STREQUAL recorded)
  message(FATAL_ERROR "the replay with ads ended otherwise (exit status ${rc}):\n  recorded: ${recorded}\n  replayed: ${played}")
endif()
file(REMOVE ${WORK}/data/config.json)
