# Shared by the command-line test scripts (cmake -P): runs the game with the scratch data folder and
# hands back its whole output (stdout then stderr) and its exit status.
#   needs ROADVANE (the executable) and WORK (the scratch folder)
function(run_game out_var rc_var)
  execute_process(COMMAND ${ROADVANE} --data-dir ${WORK}/data ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_var} "${out}${err}" PARENT_SCOPE)
  set(${rc_var} ${rc} PARENT_SCOPE)
endfunction()

# The truck's last position, from the line a recording or a replay ends with.
function(end_position out_var text what)
  if(NOT text MATCHES "[a-z]+: [0-9]+ frames; the player truck ends at ([-0-9.e+]+ [-0-9.e+]+ [-0-9.e+]+)")
    message(FATAL_ERROR "${what}: no end position\n${text}")
  endif()
  set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Level N's outcome line and the truck's last position, as one text to compare runs by.
function(level_ending out_var level text what)
  if(NOT text MATCHES "(level ${level}: the [a-z]+ pop-up opened at frame [0-9]+)")
    message(FATAL_ERROR "${what}: no outcome line\n${text}")
  endif()
  set(outcome "${CMAKE_MATCH_1}")
  end_position(at "${text}" "${what}")
  set(${out_var} "${outcome}; at ${at}" PARENT_SCOPE)
endfunction()
