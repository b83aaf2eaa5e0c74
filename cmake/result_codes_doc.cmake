# Writes docs/result-codes.md from the table: cmake -DCTL=orva-ctl -DOUT=file -P
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${CTL} explain --markdown OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orva-ctl explain --markdown failed: ${status}")
endif()
