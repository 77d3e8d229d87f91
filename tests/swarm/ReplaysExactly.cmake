# A seed replays exactly: two runs of pyx-swarm --verbose on the same seed print the same story,
# exchange for exchange. Run as: cmake -DSWARM=<pyx-swarm> -DSEED=<seed> -P ReplaysExactly.cmake
foreach(_run 1 2)
    execute_process(COMMAND ${SWARM} --seed ${SEED} --verbose
        OUTPUT_VARIABLE _out${_run} ERROR_VARIABLE _err${_run} RESULT_VARIABLE _rc${_run})
endforeach()
if(NOT _rc1 STREQUAL "0" OR NOT _rc2 STREQUAL "0")
    message(FATAL_ERROR "seed ${SEED}: exit codes ${_rc1} and ${_rc2}\n${_out1}")
endif()
string(LENGTH "${_err1}" _len)
if(_len LESS 10000)
    message(FATAL_ERROR "seed ${SEED}: the verbose run printed only ${_len} characters")
endif()
if(NOT _out1 STREQUAL _out2 OR NOT _err1 STREQUAL _err2)
    message(FATAL_ERROR "seed ${SEED} ran differently the second time")
endif()
