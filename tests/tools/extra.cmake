# The command-line tests run the linkinit binary itself.
target_link_libraries(test_tools PRIVATE GTest::gmock)
add_dependencies(test_tools linkinit)
