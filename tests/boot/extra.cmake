# The command's tests run the linkinit binary through the tools tests' runner.
target_sources(test_boot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools/run_tool.cpp)
add_dependencies(test_boot linkinit)
if(TARGET firmware)
  add_dependencies(test_boot firmware)
endif()
