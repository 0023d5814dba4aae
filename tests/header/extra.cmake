# The C side of the header test is C99 as a firmware team compiles it.
target_sources(test_header PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/header/through_c.c)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/header/through_c.c PROPERTIES
  COMPILE_OPTIONS "-std=c99;-Wall;-Wextra;-Wpedantic;-Werror")
target_link_libraries(test_header PRIVATE linkinit_header)
