# Runs at every build of the linkinit command: writes the project version and
# `git describe` of the checkout into OUTPUT, touching it only when they
# change, so a new commit shows in `linkinit --version` without a reconfigure.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --tags
                OUTPUT_VARIABLE GIT_DESCRIBE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE git_status)
if(NOT git_status EQUAL 0)
  set(GIT_DESCRIBE "")  # not built from a checkout, or no git
endif()
configure_file("${INPUT}" "${OUTPUT}.new" @ONLY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
