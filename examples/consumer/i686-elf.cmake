# A toolchain for bare i686 boot firmware: clang and ld.lld, no operating
# system, no C library. cmake -DCMAKE_TOOLCHAIN_FILE=i686-elf.cmake ...
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_ASM_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET i686-unknown-none-elf)
set(CMAKE_ASM_COMPILER_TARGET i686-unknown-none-elf)
# Nothing links without the firmware's own linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy)
find_program(CMAKE_NM NAMES llvm-nm-14 llvm-nm)
