# The QEMU route's tests boot the example caller image; each case is its
# own CTest test, so that ctest -j runs the QEMU processes side by side.
target_link_libraries(test_qemu PRIVATE linkinit_qemu linkinit_fuzz_harness)
add_dependencies(test_qemu example_firmware example_firmware_caller_debug fuzz_seeds linkinit)
target_compile_definitions(test_qemu PRIVATE FUZZ_SEEDS="${CMAKE_BINARY_DIR}/fuzz/seeds")
# The board's options compiled into the example caller and into the minimal
# caller, against the scenario they came from.
foreach(t example_firmware_caller_board example_firmware_minimal_caller)
  add_dependencies(test_qemu ${t})
endforeach()
get_target_property(board_caller_bin example_firmware_caller_board FIRMWARE_BIN)
get_target_property(minimal_caller_bin example_firmware_minimal_caller FIRMWARE_BIN)
target_compile_definitions(test_qemu PRIVATE LINKINIT_BOARD_SCENARIO="${LINKINIT_BOARD_SCENARIO}"
                           BOARD_CALLER_BIN="${board_caller_bin}" MINIMAL_CALLER_BIN="${minimal_caller_bin}")
target_link_libraries(test_qemu PRIVATE linkinit_header)
target_compile_definitions(test_qemu PRIVATE LOOP_SCENARIO="rate-change.toml")
