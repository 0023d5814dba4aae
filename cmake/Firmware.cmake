# The firmware image: the module's sources built with clang for a bare i686
# target and linked with ld.lld into a flat image that ends at 0xFFFFFFFF.
find_program(FW_CXX NAMES clang++-14 clang++ REQUIRED)
find_program(FW_CC NAMES clang-14 clang REQUIRED)
find_program(FW_LD NAMES ld.lld-14 ld.lld REQUIRED)
find_program(FW_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
find_program(FW_NM NAMES llvm-nm-14 llvm-nm REQUIRED)
find_program(FW_OBJDUMP NAMES llvm-objdump-14 llvm-objdump REQUIRED)
find_program(FW_SIZE NAMES llvm-size-14 llvm-size REQUIRED)
find_program(FW_AR NAMES llvm-ar-14 llvm-ar REQUIRED)

set(FW_CXXFLAGS
  --target=i686-unknown-none-elf -march=i686 -std=c++17 -Os -ffreestanding -nostdinc++ -fno-builtin
  -DLINKINIT_FIRMWARE_BUILD -mregparm=3
  -g  # line tables and call frames in the .elf for the debugger and coverage; the .bin is the same
  -fomit-frame-pointer  # a sixth fewer instructions per hardware access, and a smaller image
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-jump-tables
  -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-sse -mno-mmx -mno-80387 -msoft-float
  -fno-delete-null-pointer-checks -ffunction-sections -fdata-sections -fstack-usage
  -Wall -Wextra -Wshadow -Wpedantic -Werror -Wframe-larger-than=512)

# The caller's C records in the debug information of an image: a C99 unit of
# types only, every type kept, so gdb prints a LinkinitHostBlock by the
# header's names. It has no code and no data; the flash is the same.
set(FW_CTYPES_FLAGS
  --target=i686-unknown-none-elf -march=i686 -std=c99 -ffreestanding -g -fno-eliminate-unused-debug-types
  -Wall -Wextra -Wpedantic -Werror)

# add_firmware(NAME LINKER_SCRIPT script SOURCES a.cpp ... INCLUDE dir [KEEP sym ...]
#              [DEFINES NAME=VALUE ...] [SYMBOLS NAME=VALUE ...]
#              [FLASH_BASE addr] [FLASH_SIZE bytes] [ARCHIVE libname.a]
#              [C_TYPES types.c])
# SYMBOLS become absolute symbols of the link, visible to the linker script
# and in the image's symbol map. FLASH_BASE and FLASH_SIZE default to the
# LINKINIT_FLASH_BASE and LINKINIT_FLASH_SIZE options; ARCHIVE also packs the
# objects into a static library for firmware builds that link them with
# their own code. C_TYPES links a unit of the caller's C types into the .elf
# only (see FW_CTYPES_FLAGS); the archive does not carry it.
function(add_firmware name)
  cmake_parse_arguments(FW "" "LINKER_SCRIPT;INCLUDE;FLASH_BASE;FLASH_SIZE;ARCHIVE;C_TYPES" "SOURCES;KEEP;DEFINES;SYMBOLS"
                        ${ARGN})
  if(NOT DEFINED FW_FLASH_BASE)
    set(FW_FLASH_BASE "${LINKINIT_FLASH_BASE}")
  endif()
  if(NOT DEFINED FW_FLASH_SIZE)
    set(FW_FLASH_SIZE "${LINKINIT_FLASH_SIZE}")
  endif()
  if(FW_FLASH_BASE)
    list(APPEND FW_SYMBOLS LINKINIT_FLASH_BASE=${FW_FLASH_BASE})
  endif()
  if(FW_FLASH_SIZE)
    list(APPEND FW_SYMBOLS LINKINIT_FLASH_SIZE=${FW_FLASH_SIZE})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(MAKE_DIRECTORY ${dir})
  set(objs)
  set(sus)
  set(defines)
  foreach(def IN LISTS FW_DEFINES)
    list(APPEND defines -D${def})
  endforeach()
  foreach(src IN LISTS FW_SOURCES)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" base ${rel})
    string(REGEX REPLACE "\\.cpp$" "" base ${base})
    add_custom_command(OUTPUT ${dir}/${base}.o ${dir}/${base}.su
      COMMAND ${FW_CXX} ${FW_CXXFLAGS} ${defines} -I${FW_INCLUDE} -MD -MF ${dir}/${base}.o.d -c ${src} -o ${dir}/${base}.o
      DEPENDS ${src} DEPFILE ${dir}/${base}.o.d
      COMMENT "firmware: ${rel}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objs ${dir}/${base}.o)
    list(APPEND sus ${dir}/${base}.su)
  endforeach()
  set(linked ${objs})
  if(FW_C_TYPES)
    get_filename_component(types_dir ${FW_C_TYPES} DIRECTORY)
    add_custom_command(OUTPUT ${dir}/c_types.o
      COMMAND ${FW_CC} ${FW_CTYPES_FLAGS} -I${types_dir} -MD -MF ${dir}/c_types.o.d -c ${FW_C_TYPES} -o ${dir}/c_types.o
      COMMAND ${CMAKE_COMMAND} -DSIZE=${FW_SIZE} -DOBJECT=${dir}/c_types.o -P ${CMAKE_SOURCE_DIR}/cmake/no_loaded_bytes.cmake
      DEPENDS ${FW_C_TYPES} ${CMAKE_SOURCE_DIR}/cmake/no_loaded_bytes.cmake DEPFILE ${dir}/c_types.o.d
      COMMENT "firmware: the caller's C types for ${name}.elf"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND linked ${dir}/c_types.o)
  endif()
  # The image's own stack-usage files, named beside it for the static stack
  # figure: a .su that a removed source left in the folder must not count.
  list(TRANSFORM sus REPLACE "^${dir}/" "" OUTPUT_VARIABLE su_names)
  string(JOIN "\n" su_list ${su_names})
  file(CONFIGURE OUTPUT ${dir}/${name}.su-list CONTENT "${su_list}\n" @ONLY)
  set(keep)
  foreach(sym IN LISTS FW_KEEP)
    list(APPEND keep -u ${sym})
  endforeach()
  foreach(sym IN LISTS FW_SYMBOLS)
    list(APPEND keep --defsym=${sym})
  endforeach()
  add_custom_command(OUTPUT ${dir}/${name}.elf ${dir}/${name}.bin ${dir}/${name}.syms
    COMMAND ${FW_LD} -m elf_i386 -T ${FW_LINKER_SCRIPT} --gc-sections --no-check-sections
            --orphan-handling=error ${keep} -Map ${dir}/${name}.map -o ${dir}/${name}.elf ${linked}
    COMMAND ${FW_OBJCOPY} -O binary ${dir}/${name}.elf ${dir}/${name}.bin
    COMMAND sh -c "${FW_NM} -n --defined-only ${dir}/${name}.elf > ${dir}/${name}.syms"
    COMMAND ${FW_SIZE} -A ${dir}/${name}.elf
    DEPENDS ${linked} ${FW_LINKER_SCRIPT}
    COMMENT "firmware: linking ${name}.elf"
    COMMAND_EXPAND_LISTS VERBATIM)
  set(archive)
  if(FW_ARCHIVE)
    set(archive ${dir}/${FW_ARCHIVE})
    add_custom_command(OUTPUT ${archive}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
      COMMAND ${FW_AR} rcsD ${archive} ${objs}
      # The module's own memset and memcpy follow its register convention;
      # renamed, they cannot meet the firmware's C library.
      COMMAND ${FW_OBJCOPY} --redefine-sym memset=linkinit_memset --redefine-sym memcpy=linkinit_memcpy ${archive}
      DEPENDS ${objs}
      COMMENT "firmware: ${FW_ARCHIVE}"
      COMMAND_EXPAND_LISTS VERBATIM)
  endif()
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.bin ${archive})
  set_target_properties(${name} PROPERTIES
    FIRMWARE_C_TYPES "${FW_C_TYPES}" FIRMWARE_ELF ${dir}/${name}.elf FIRMWARE_BIN ${dir}/${name}.bin FIRMWARE_SYMS ${dir}/${name}.syms
    FIRMWARE_SU "${sus}" FIRMWARE_ARCHIVE "${archive}"
    FIRMWARE_SOURCES "${FW_SOURCES}" FIRMWARE_INCLUDE "${FW_INCLUDE}" FIRMWARE_LINKER_SCRIPT "${FW_LINKER_SCRIPT}")
endfunction()
