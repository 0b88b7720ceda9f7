# Shared by the command-line test scripts (cmake -P): runs the game with the scratch data folder and
# hands back its whole output (stdout then stderr) and its exit status.
#   needs ROADVANE (the executable) and WORK (the scratch folder)
function(run_game out_var rc_var)
  execute_process(COMMAND ${ROADVANE} --data-dir ${WORK}/data ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_var} "${out}${err}" PARENT_SCOPE)
  set(${rc_var} ${rc} PARENT_SCOPE)
endfunction()
