# The command-line tests run the linkinit binary itself.
target_link_libraries(test_tools PRIVATE GTest::gmock)
add_dependencies(test_tools linkinit)
# The emulated route of replay needs the firmware image.
if(TARGET firmware)
  add_dependencies(test_tools firmware firmware-debug)
endif()
