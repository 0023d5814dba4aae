# The C side: the initializer `linkinit options` prints for the every-option
# fixture, written at build time and compiled as C99 with the warnings a
# firmware build turns on.
set(every_option_dir ${CMAKE_CURRENT_BINARY_DIR}/options)
set(every_option_h ${every_option_dir}/every_option.h)
add_custom_command(OUTPUT ${every_option_h}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${every_option_dir}
  COMMAND linkinit options ${CMAKE_CURRENT_SOURCE_DIR}/options/every-option.toml --name EVERY_OPTION
          -o ${every_option_h}
  DEPENDS linkinit ${CMAKE_CURRENT_SOURCE_DIR}/options/every-option.toml
  COMMENT "linkinit options: every-option.toml as C"
  VERBATIM)
target_sources(test_options PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/options/every_option.c ${every_option_h})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/options/every_option.c PROPERTIES
  COMPILE_OPTIONS "-std=c99;-Wall;-Wextra;-Wpedantic;-Werror" OBJECT_DEPENDS ${every_option_h}
  COMPILE_DEFINITIONS "EVERY_OPTION_HEADER=\"${every_option_h}\"")
target_link_libraries(test_options PRIVATE linkinit_header)
