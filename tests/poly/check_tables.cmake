# Regenerates the poly constant tables into OUT and fails if any differs from
# the committed copy in SRC.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "table generator failed: ${rc}")
endif()
foreach(name fpr_gm_table gmb_table igmb_table)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name}.cpp ${SRC}/${name}.cpp
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${name}.cpp differs from its generator output")
  endif()
endforeach()
