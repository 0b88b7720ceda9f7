# --level and --autopilot from the command line (cmake -P): the autopilot wins a level reached straight
# from the menu, the run ends with its outcome line, the saved progress is what it was; wrong uses of
# the flags are refused with exit 2.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
# A returning player with levels 1 and 2 open.
file(WRITE ${WORK}/data/prefs.json
     "{\"format\": 1, \"values\": {\"SetUp\": {\"int\": 1}, \"CurrentLevel\": {\"int\": 2}}}\n")

include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

run_game(out rc --headless --level 8 --autopilot)
if(NOT rc STREQUAL "0" OR NOT out MATCHES "level 8: the success pop-up opened at frame [0-9]+, [0-9.]+ s left")
  message(FATAL_ERROR "level 8 with the autopilot: exit status ${rc}\n${out}")
endif()
file(READ ${WORK}/data/prefs.json prefs)
string(REGEX REPLACE "[ \n]" "" prefs "${prefs}")
if(NOT prefs MATCHES "\"CurrentLevel\":{\"int\":2}" OR NOT prefs MATCHES "\"SelectedLevel\":{\"int\":8}")
  message(FATAL_ERROR "after the jump to level 8 the saved progress reads:\n${prefs}")
endif()
# The win is kept as a window run keeps it: the best time, and the ghost after it, although the run
# ends in the frame its pop-up opens.
if(NOT prefs MATCHES "\"best_times\":{\"8\":[0-9.]+}" OR NOT EXISTS ${WORK}/data/ghosts/level8.rvr)
  message(FATAL_ERROR "the autopilot's win on level 8 kept no best time or no ghost:\n${prefs}")
endif()

foreach(case "--level,0:0 is a view of the benchmark only"
             "--level,10:--level: Value 10 not in range"
             "--autopilot:--autopilot requires --level")
  string(REPLACE ":" ";" parts "${case}")
  list(GET parts 0 flags)
  list(GET parts 1 said)
  string(REPLACE "," ";" flags "${flags}")
  run_game(out rc --headless ${flags})
  if(NOT rc STREQUAL "2" OR NOT out MATCHES "${said}")
    message(FATAL_ERROR "${flags}: exit status ${rc}, said:\n${out}")
  endif()
endforeach()
