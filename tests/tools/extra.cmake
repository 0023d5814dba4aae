# The command-line tests run the linkinit binary itself.
target_link_libraries(test_tools PRIVATE GTest::gmock linkinit_header)
add_dependencies(test_tools linkinit)
# The emulated route of replay needs the firmware image.
if(TARGET firmware)
  add_dependencies(test_tools firmware firmware-debug)
endif()
# The manual page is checked against the command's help.
if(TARGET linkinit_man)
  add_dependencies(test_tools linkinit_man)
endif()
# The bash completion against the built command.
add_test(NAME tools.bash_completion
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh $<TARGET_FILE:linkinit>
                 ${CMAKE_SOURCE_DIR}/tools/linkinit/completion.bash ${CMAKE_SOURCE_DIR}/examples)
