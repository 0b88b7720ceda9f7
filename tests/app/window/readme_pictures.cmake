# Retakes the README's pictures into a scratch folder (cmake -P), as tools/readme_pictures.rvs says to:
# the script must keep working and write every picture.
#   -DROADVANE=path -DSCRIPT=tools/readme_pictures.rvs -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${ROADVANE} --script ${SCRIPT} --data-dir ${WORK}/data
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${out}${err}\n${SCRIPT}: exit status ${rc}")
endif()
foreach(name first_run menu level_grid options wheel_options prompt_window door_opening)
  if(NOT EXISTS ${WORK}/docs/screenshots/${name}.png)
    message(FATAL_ERROR "${SCRIPT} wrote no ${name}.png")
  endif()
endforeach()
