# The replay flags from the command line (cmake -P): a headless run recorded and played back twice
# ends the same way both times, and a damaged or foreign replay file is refused with exit 2 and the
# line at fault.
#   -DROADVANE=path -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake)

run_game(out rc --headless --frames 150 --record ${WORK}/run.rvr)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "recording: exit status ${rc}\n${out}")
endif()
file(STRINGS ${WORK}/run.rvr lines)
list(GET lines 0 first)
list(GET lines 1 seed)
list(GET lines -1 last)
if(NOT first STREQUAL "roadvane-replay 5" OR NOT seed STREQUAL "seed ads 1" OR NOT last STREQUAL "end 150")
  message(FATAL_ERROR "the recording starts with \"${first}\", \"${seed}\" and ends with \"${last}\"")
endif()
run_game(once rc --replay ${WORK}/run.rvr --headless)
run_game(twice rc2 --replay ${WORK}/run.rvr --headless)
if(NOT rc STREQUAL "0" OR NOT rc2 STREQUAL "0" OR NOT once MATCHES "replay: 150 frames")
  message(FATAL_ERROR "replaying: exit status ${rc} / ${rc2}\n${once}")
endif()
string(REGEX MATCH "replay: [^\n]*" end_once "${once}")
string(REGEX MATCH "replay: [^\n]*" end_twice "${twice}")
if(NOT end_once STREQUAL end_twice)
  message(FATAL_ERROR "two replays of one file ended apart:\n${end_once}\n${end_twice}")
endif()
# Without --headless the same file plays in a window (here on the display-less driver), the same way.
set(ENV{SDL_VIDEODRIVER} offscreen)
run_game(windowed rc --replay ${WORK}/run.rvr)
unset(ENV{SDL_VIDEODRIVER})
string(REGEX MATCH "replay: [^\n]*" end_windowed "${windowed}")
if(NOT rc STREQUAL "0" OR NOT end_windowed STREQUAL end_once)
  message(FATAL_ERROR "the replay in a window ended otherwise (exit status ${rc}):\n${end_once}\n${windowed}")
endif()

file(WRITE ${WORK}/damaged.rvr "roadvane-replay 1\nframe 0.016666668 1 0 0 0 0 0\nframe 0.016666668 1 0 2 0 0 0\nend 2\n")
file(WRITE ${WORK}/future.rvr "roadvane-replay 6\nframe 0.016666668 1 0 0 0 0 0\nend 1\n")
file(WRITE ${WORK}/cut.rvr "roadvane-replay 1\nframe 0.016666668 1 0 0 0 0 0\nrepeat 40\n")
file(WRITE ${WORK}/seed.rvr "roadvane-replay 1\nseed ads 4294967296\nframe 0.016666668 1 0 0 0 0 0\nend 1\n")
file(WRITE ${WORK}/window.rvr "roadvane-replay 3\nwindow 1280 720 1280 720\ninput key hyper 1\nframe 0.016666668 0 0 0 0 0 0\nend 1\n")
file(WRITE ${WORK}/ghost.rvr "roadvane-replay 2\nghost 8\nframe 0.016666668 1 0 0 0 0 0\npose 0 1 2 3 0 0 0 1\nend 1\n")
foreach(case "damaged.rvr:3: the steer \"2\" is outside -1..1"
             "ghost.rvr: the ghost of a level's best run \\(ghost 8\\); it starts at the level's set-up, not at the start of the game, and does not play back as a run"
             "future.rvr:1: a replay of format version 6; this build plays versions 1 to 5"
             "window.rvr:3: the key \"hyper\" is not one this build knows"
             "cut.rvr:3: the file ends without its end line \\(it was cut short\\)"
             "seed.rvr: seed ads 4294967296: the ads take a seed from 0 to 4294967295")
  string(REGEX MATCH "^[a-z]+\\.rvr" name "${case}")
  # Refused before any window opens, with or without --headless.
  foreach(way --headless --windowed)
    run_game(out rc --replay ${WORK}/${name} ${way})
    if(NOT rc STREQUAL "2" OR NOT out MATCHES "^${WORK}/${case}\n$")
      message(FATAL_ERROR "${name} (${way}): exit status ${rc}, said:\n${out}")
    endif()
  endforeach()
endforeach()

# A replay is not recorded again, except a headless run's replay played headless (the same run).
run_game(out rc --replay ${WORK}/run.rvr --record ${WORK}/again.rvr)
if(NOT rc STREQUAL "2" OR NOT out MATCHES "--record with --replay records a headless run's replay only")
  message(FATAL_ERROR "--record with a windowed --replay: exit status ${rc}, said:\n${out}")
endif()

# An ad the file closes that is not up (the run went otherwise) is reported, and the replay plays on.
file(WRITE ${WORK}/no_ad.rvr "roadvane-replay 3\nframe 0.016666668 0 0 0 0 0 0\nad-closed interstitial\nframe 0.016666668 0 0 0 0 0 0\nend 2\n")
run_game(out rc --replay ${WORK}/no_ad.rvr --headless)
if(NOT rc STREQUAL "0" OR NOT out MATCHES "replay: frame 1: no interstitial ad to close; the run went otherwise\n"
   OR NOT out MATCHES "replay: 2 frames")
  message(FATAL_ERROR "an ad-closed with no ad up: exit status ${rc}, said:\n${out}")
endif()

# A window's run from the command line: straight into level 1, no hand on the controls. Its file keeps
# the window and the frame the level's load was taken in, and plays back headless to the same end (the
# window test plays a player's run back in a window as well).
# The level's load is read in the background, so how many frames it takes depends on the machine (a
# sanitized build on a busy one takes a few times as many): a run that ends before it is tried longer.
set(ENV{SDL_VIDEODRIVER} offscreen)
foreach(try_frames 420 1200 3000)
  set(window_frames ${try_frames})  # the loop's own variable is gone after the loop
  file(REMOVE_RECURSE ${WORK}/data)
  run_game(out rc --level 1 --frames ${window_frames} --record ${WORK}/window_run.rvr)
  if(NOT rc STREQUAL "0" OR NOT out MATCHES "recorded: ${window_frames} frames; ([^\n]*)")
    message(FATAL_ERROR "recording in a window: exit status ${rc}\n${out}")
  endif()
  set(window_end "${CMAKE_MATCH_1}")
  file(READ ${WORK}/window_run.rvr window_file)
  if(window_file MATCHES "\nloaded\n")
    break()
  endif()
endforeach()
if(NOT window_file MATCHES "^roadvane-replay 5\nseed ads 1\nlevel 1\nwindow [0-9]+ [0-9]+ [0-9]+ [0-9]+\n"
   OR NOT window_file MATCHES "\nloaded\n")
  message(FATAL_ERROR "the window's recording lacks its head or its load:\n${window_file}")
endif()
file(REMOVE_RECURSE ${WORK}/data)
run_game(out rc --replay ${WORK}/window_run.rvr --headless)
if(NOT rc STREQUAL "0" OR NOT out MATCHES "replay: ${window_frames} frames; ([^\n]*)"
   OR NOT CMAKE_MATCH_1 STREQUAL window_end)
  message(FATAL_ERROR "the window's recording replayed headless ended otherwise (exit status ${rc}):\n"
                      "recorded: ${window_end}\n${out}")
endif()
unset(ENV{SDL_VIDEODRIVER})
