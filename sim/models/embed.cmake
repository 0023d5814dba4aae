# The built-in platform of `linkinit boot` is examples/default-platform.toml,
# compiled into the simulator so that the file and the binary never differ.
set(LINKINIT_DEFAULT_PLATFORM ${CMAKE_SOURCE_DIR}/examples/default-platform.toml)
set(LINKINIT_DEFAULT_PLATFORM_CPP ${CMAKE_CURRENT_BINARY_DIR}/default_platform_text.cpp)
add_custom_command(
  OUTPUT ${LINKINIT_DEFAULT_PLATFORM_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${LINKINIT_DEFAULT_PLATFORM} -DOUT=${LINKINIT_DEFAULT_PLATFORM_CPP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/models/embed_text.cmake
  DEPENDS ${LINKINIT_DEFAULT_PLATFORM} ${CMAKE_CURRENT_SOURCE_DIR}/models/embed_text.cmake
  COMMENT "Embedding the default platform")
target_sources(linkinit_sim PRIVATE ${LINKINIT_DEFAULT_PLATFORM_CPP})
