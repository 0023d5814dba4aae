# The emulated route's tests run the image the build just linked, and an
# image that misbehaves on purpose.
target_link_libraries(test_emu PRIVATE linkinit_emu linkinit_fuzz_harness)
add_dependencies(test_emu firmware firmware-debug)
include(Firmware)  # the firmware flags live in the including scope
add_firmware(misbehave_firmware
  LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/module/firmware.ld
  INCLUDE ${CMAKE_SOURCE_DIR}/module
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/emu/firmware/misbehave.cpp
  KEEP depth_recursive depth_indirect uses_x87_and_mmx)
add_dependencies(test_emu misbehave_firmware)
get_target_property(misbehave_bin misbehave_firmware FIRMWARE_BIN)
get_target_property(misbehave_elf misbehave_firmware FIRMWARE_ELF)
target_compile_definitions(test_emu PRIVATE MISBEHAVE_BIN="${misbehave_bin}" MISBEHAVE_ELF="${misbehave_elf}")
# Generated platforms: the fuzz harness and the seeds it makes from the examples.
add_dependencies(test_emu fuzz_seeds)
target_compile_definitions(test_emu PRIVATE FUZZ_SEEDS="${CMAKE_BINARY_DIR}/fuzz/seeds")
