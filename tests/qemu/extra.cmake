# The QEMU route's tests boot the example caller image; each case is its
# own CTest test, so that ctest -j runs the QEMU processes side by side.
target_link_libraries(test_qemu PRIVATE linkinit_qemu linkinit_fuzz_harness)
add_dependencies(test_qemu example_firmware example_firmware_caller_debug fuzz_seeds linkinit)
target_compile_definitions(test_qemu PRIVATE FUZZ_SEEDS="${CMAKE_BINARY_DIR}/fuzz/seeds")
