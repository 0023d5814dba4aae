# cmake -DSIZE=llvm-size -DOBJECT=file.o -P no_loaded_bytes.cmake
# Fails unless the object puts no byte in a loaded section (code, data or
# zeroed data): what it adds to an image is debug information only.
execute_process(COMMAND ${SIZE} ${OBJECT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJECT}: ${SIZE} failed")
endif()
if(NOT out MATCHES "\n[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  message(FATAL_ERROR "${OBJECT}: cannot read the sizes ${SIZE} printed:\n${out}")
endif()
if(NOT CMAKE_MATCH_4 EQUAL 0)
  message(FATAL_ERROR "${OBJECT}: ${CMAKE_MATCH_4} bytes of code or data (text ${CMAKE_MATCH_1}, data "
                      "${CMAKE_MATCH_2}, bss ${CMAKE_MATCH_3}); it may hold types only")
endif()
