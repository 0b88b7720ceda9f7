# --levels plays several autopilot levels in one process, each as a run of its own would (cmake -P):
# the same outcome lines, the same end frames, whatever the levels before it left behind.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

function(outcome_lines text out_var)
  string(REGEX MATCHALL "level [0-9]: the [a-z]+ pop-up opened at frame [0-9]+[^\n]*" lines "${text}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

set(alone "")
foreach(level 8 1)
  file(REMOVE_RECURSE ${WORK}/data)
  run_game(out rc --headless --level ${level} --autopilot)
  outcome_lines("${out}" line)
  if(NOT rc STREQUAL "0" OR line STREQUAL "")
    message(FATAL_ERROR "--level ${level} --autopilot: exit status ${rc}\n${out}")
  endif()
  list(APPEND alone "${line}")
endforeach()

file(REMOVE_RECURSE ${WORK}/data)
run_game(out rc --headless --levels 8,1)
outcome_lines("${out}" together)
if(NOT rc STREQUAL "0" OR NOT together STREQUAL alone)
  message(FATAL_ERROR "--levels 8,1: exit status ${rc}\nalone: ${alone}\ntogether: ${together}\n${out}")
endif()

run_game(out rc --levels 8,1)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "--levels plays a headless autopilot run")
  message(FATAL_ERROR "--levels without --headless: exit status ${rc}\n${out}")
endif()
run_game(out rc --headless --levels 8,10)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "--levels: \"8,10\" is not a list of levels 1 to 9")
  message(FATAL_ERROR "--levels 8,10: exit status ${rc}\n${out}")
endif()
