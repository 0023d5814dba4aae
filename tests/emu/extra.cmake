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
# The module linked at a second place: 32 KiB at 0xFFF00000, ending 992 KiB
# below 4 GiB, as a firmware that keeps its own code at the top would place it.
get_target_property(module_sources firmware FIRMWARE_SOURCES)
get_target_property(module_include firmware FIRMWARE_INCLUDE)
get_target_property(module_script firmware FIRMWARE_LINKER_SCRIPT)
add_firmware(firmware_second_base LINKER_SCRIPT ${module_script} INCLUDE ${module_include} SOURCES ${module_sources}
  FLASH_BASE 0xFFF00000 FLASH_SIZE 0x8000)
add_dependencies(test_emu firmware_second_base)
get_target_property(second_base_bin firmware_second_base FIRMWARE_BIN)
target_compile_definitions(test_emu PRIVATE SECOND_BASE_BIN="${second_base_bin}")
