# A level driven by the autopilot in normal traffic from the command line (cmake -P): it wins, its
# recording keeps the traffic's density and seed, and two playbacks end where the recording did, to
# the bit, their physics checked second by second. With the traffic off the run is the run without it,
# and a replay takes no --traffic: its file says.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
file(WRITE ${WORK}/data/prefs.json
     "{\"format\": 1, \"values\": {\"SetUp\": {\"int\": 1}, \"CurrentLevel\": {\"int\": 2}}}\n")

include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

run_game(out rc --headless --level 1 --autopilot --traffic normal --record ${WORK}/traffic.rvr)
if(NOT rc STREQUAL "0" OR NOT out MATCHES "traffic: normal")
  message(FATAL_ERROR "recording level 1 in traffic: exit status ${rc}\n${out}")
endif()
level_ending(recorded 1 "${out}" "the recording")
if(NOT recorded MATCHES "success")
  message(FATAL_ERROR "the autopilot did not win level 1 in traffic: ${recorded}")
endif()
file(READ ${WORK}/traffic.rvr file)
if(NOT file MATCHES "\nseed traffic-normal 1\n")
  message(FATAL_ERROR "the recording does not keep its traffic:\n${file}")
endif()
foreach(n 1 2)
  run_game(out rc --replay ${WORK}/traffic.rvr --headless)
  level_ending(played 1 "${out}" "replay ${n}")
  if(NOT rc STREQUAL "0" OR NOT played STREQUAL recorded OR NOT out MATCHES "traffic: normal")
    message(FATAL_ERROR "replay ${n} in traffic ended otherwise (exit status ${rc}):\n  recorded: ${recorded}\n  replayed: ${played}\n${out}")
  endif()
endforeach()

run_game(out rc --replay ${WORK}/traffic.rvr --traffic off --headless)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "it takes no --traffic")
  message(FATAL_ERROR "--replay with --traffic: exit status ${rc}, said:\n${out}")
endif()

# Off is the empty city of a run that never heard of traffic, to the bit.
run_game(plain rc --headless --level 1 --autopilot --record ${WORK}/plain.rvr)
level_ending(plain_end 1 "${plain}" "the run without traffic")
run_game(off rc --headless --level 1 --autopilot --traffic off --record ${WORK}/off.rvr)
level_ending(off_end 1 "${off}" "the run with traffic off")
if(NOT off_end STREQUAL plain_end OR off MATCHES "traffic: ")
  message(FATAL_ERROR "traffic off is not the empty city:\n  without: ${plain_end}\n  off: ${off_end}\n${off}")
endif()
file(READ ${WORK}/plain.rvr plain_file)
file(READ ${WORK}/off.rvr off_file)
if(NOT plain_file STREQUAL off_file OR plain_file MATCHES "seed traffic")
  message(FATAL_ERROR "the recordings without traffic and with it off differ")
endif()
