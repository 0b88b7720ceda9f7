# Configures, builds and tests the engine alone (ROADVANE_ENGINE_ONLY) in WORK: a game library that an
# engine folder or an engine test came to need fails the link here, a game header the compile.
foreach(var SOURCE WORK BUILD_TYPE CXX CC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "engine_only.cmake: -D${var}=... is missing")
  endif()
endforeach()
set(launcher_args "")
if(LAUNCHER)
  set(launcher_args -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "engine-only ${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "engine-only ${what}: done")
endfunction()

run_step(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DROADVANE_ENGINE_ONLY=ON -DROADVANE_BENCH=OFF
         -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} ${launcher_args})
run_step(build ${CMAKE_COMMAND} --build ${WORK} --parallel 4)
run_step(tests ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
         ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --output-on-failure -j4 --timeout 300)
