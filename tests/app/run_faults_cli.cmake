# Runs that cannot go as asked end at once with their reason (cmake -P): a --record file that cannot
# be written is refused before the first frame, a level whose scene cannot load ends the run with
# exit 2, and a signal during a replay ends it with its report.
#   -DROADVANE=path -DWORK=scratch folder -DASSETS=the game's assets
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

# The recording's folder does not exist: refused before the run, not after its frames.
run_game(out rc --headless --frames 600 --record ${WORK}/missing/run.rvr)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "--record: [^\n]*missing/run.rvr cannot be written" OR out MATCHES "recorded:")
  message(FATAL_ERROR "--record into a missing folder: exit status ${rc}\n${out}")
endif()

# The assets with one scene that does not parse: the menu the jump starts from, or the level's.
function(assets_without scene out_dir)
  file(MAKE_DIRECTORY ${out_dir}/scenes)
  file(GLOB entries RELATIVE ${ASSETS} ${ASSETS}/*)
  foreach(e ${entries})
    if(NOT e STREQUAL "scenes")
      file(CREATE_LINK ${ASSETS}/${e} ${out_dir}/${e} SYMBOLIC)
    endif()
  endforeach()
  file(GLOB scenes RELATIVE ${ASSETS}/scenes ${ASSETS}/scenes/*)
  foreach(e ${scenes})
    if(NOT e STREQUAL scene)
      file(CREATE_LINK ${ASSETS}/scenes/${e} ${out_dir}/scenes/${e} SYMBOLIC)
    endif()
  endforeach()
  file(WRITE ${out_dir}/scenes/${scene} "{\"objects\": [")
endfunction()
foreach(scene MainScene.json MainMenu.json)
  assets_without(${scene} ${WORK}/assets-${scene})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ROADVANE_ASSETS=${WORK}/assets-${scene}
                          ${ROADVANE} --data-dir ${WORK}/data --headless --level 3 --autopilot
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc STREQUAL "2" OR NOT err MATCHES "level 3 cannot be loaded")
    message(FATAL_ERROR "--level 3 --autopilot without a readable ${scene}: exit status ${rc}\n${out}${err}")
  endif()
endforeach()

# A file of five lines asks for a hundred million frames; a signal ends it with its report.
file(WRITE ${WORK}/long.rvr "roadvane-replay 5\nseed ads 1\nframe 0.016666668 0 0 0 0 0 0\nrepeat 99999999\nend 100000000\n")
execute_process(COMMAND sh -c "\"$0\" --data-dir \"$1\" --headless --replay \"$2\" & pid=$!; sleep 2; kill -INT $pid; wait $pid"
                        ${ROADVANE} ${WORK}/data ${WORK}/long.rvr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc STREQUAL "130" OR NOT err MATCHES "stopped by signal 2 after [0-9]+ frames"
   OR NOT out MATCHES "replay: [0-9]+ frames; no player truck at the end")
  message(FATAL_ERROR "a replay stopped by SIGINT: exit status ${rc}\n${out}${err}")
endif()
