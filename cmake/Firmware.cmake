# The firmware image: the module's sources built with clang for a bare i686
# target and linked with ld.lld into a flat image that ends at 0xFFFFFFFF.
find_program(FW_CXX NAMES clang++-14 clang++ REQUIRED)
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

# add_firmware(NAME LINKER_SCRIPT script SOURCES a.cpp ... INCLUDE dir [KEEP sym ...]
#              [DEFINES NAME=VALUE ...] [SYMBOLS NAME=VALUE ...]
#              [FLASH_BASE addr] [FLASH_SIZE bytes] [ARCHIVE libname.a])
# SYMBOLS become absolute symbols of the link, visible to the linker script
# and in the image's symbol map. FLASH_BASE and FLASH_SIZE default to the
# LINKINIT_FLASH_BASE and LINKINIT_FLASH_SIZE options; ARCHIVE also packs the
# objects into a static library for firmware builds that link them with
# their own code.
function(add_firmware name)
  cmake_parse_arguments(FW "" "LINKER_SCRIPT;INCLUDE;FLASH_BASE;FLASH_SIZE;ARCHIVE" "SOURCES;KEEP;DEFINES;SYMBOLS"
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
            --orphan-handling=error ${keep} -Map ${dir}/${name}.map -o ${dir}/${name}.elf ${objs}
    COMMAND ${FW_OBJCOPY} -O binary ${dir}/${name}.elf ${dir}/${name}.bin
    COMMAND sh -c "${FW_NM} -n --defined-only ${dir}/${name}.elf > ${dir}/${name}.syms"
    COMMAND ${FW_SIZE} -A ${dir}/${name}.elf
    DEPENDS ${objs} ${FW_LINKER_SCRIPT}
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
    FIRMWARE_ELF ${dir}/${name}.elf FIRMWARE_BIN ${dir}/${name}.bin FIRMWARE_SYMS ${dir}/${name}.syms
    FIRMWARE_SU "${sus}" FIRMWARE_ARCHIVE "${archive}"
    FIRMWARE_SOURCES "${FW_SOURCES}" FIRMWARE_INCLUDE "${FW_INCLUDE}" FIRMWARE_LINKER_SCRIPT "${FW_LINKER_SCRIPT}")
endfunction()
