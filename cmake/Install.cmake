# What `cmake --install` puts under the prefix (docs/install.md):
#   bin/linkinit                               the command
#   include/linkinit.h                         the caller's C99 header
#   lib/linkinit/i686/liblinkinit{,-debug}.a   the module for i686, release and serial trace
#   lib/linkinit/i686/pkgconfig/linkinit.pc    for a cross build's PKG_CONFIG_LIBDIR
#   lib/linkinit/firmware{,-debug}/            the flat images, .elf, .map, .syms, stack usage
#   lib/linkinit/caller/                       the example caller's flash images
#   lib/cmake/linkinit/                        find_package(linkinit)
#   share/linkinit/                            the examples and the stack script
#   share/man/man1/linkinit.1.gz, share/bash-completion/completions/linkinit
#   share/doc/linkinit/                        the documentation
# The i686 files stay below lib/linkinit/ rather than in the host's library
# folder: a host link must never pick up a library it cannot run, and the
# command finds them there from its own place (sim/program_files.h).
set(LINKINIT_INSTALL_BASHCOMPDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE PATH "Install folder of the bash completion (bash-completion's completionsdir under the prefix)")

install(TARGETS linkinit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/linkinit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET firmware)
  set(LINKINIT_I686_LIBDIR ${LINKINIT_INSTALL_PKGLIBDIR}/i686)
  foreach(image firmware firmware-debug)
    get_target_property(bin ${image} FIRMWARE_BIN)
    get_target_property(archive ${image} FIRMWARE_ARCHIVE)
    get_filename_component(dir ${bin} DIRECTORY)
    # The stack-usage files and their list: `linkinit image` needs them
    # beside the .elf for the static stack figure.
    install(FILES ${dir}/${image}.bin ${dir}/${image}.elf ${dir}/${image}.map ${dir}/${image}.syms
                  ${dir}/${image}.su-list
            DESTINATION ${LINKINIT_INSTALL_PKGLIBDIR}/${image})
    install(DIRECTORY ${dir}/ DESTINATION ${LINKINIT_INSTALL_PKGLIBDIR}/${image} FILES_MATCHING PATTERN "*.su")
    install(FILES ${archive} DESTINATION ${LINKINIT_I686_LIBDIR})
  endforeach()
endif()

if(TARGET example_firmware)
  get_target_property(caller_bin example_firmware FIRMWARE_BIN)
  get_filename_component(dir ${caller_bin} DIRECTORY)
  foreach(image caller caller-debug)
    install(FILES ${dir}/${image}.bin ${dir}/${image}.elf ${dir}/${image}.map ${dir}/${image}.syms
            DESTINATION ${LINKINIT_INSTALL_PKGLIBDIR}/caller)
  endforeach()
endif()

if(TARGET linkinit_man)
  install(FILES ${LINKINIT_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/tools/linkinit/completion.bash DESTINATION ${LINKINIT_INSTALL_BASHCOMPDIR}
        RENAME linkinit)

# The examples beside the data the command reads (the default platform), not
# under share/doc/: a program may not need what a documentation-less install
# leaves out.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${LINKINIT_INSTALL_PKGDATADIR}/examples
        PATTERN "firmware/CMakeLists.txt" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/scripts/stackdepth.py DESTINATION ${LINKINIT_INSTALL_PKGDATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package and the pkg-config file for the firmware builds that
# link the module.
if(TARGET firmware)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/linkinitConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/linkinitConfig.cmake
    INSTALL_DESTINATION ${LINKINIT_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR LINKINIT_I686_LIBDIR LINKINIT_INSTALL_PKGLIBDIR LINKINIT_INSTALL_PKGDATADIR)
  # The libraries are for i686 whatever the build machine: a 32-bit firmware
  # project must not be refused for the width of this build's pointers.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/linkinitConfigVersion.cmake
    COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
  install(FILES ${CMAKE_BINARY_DIR}/package/linkinitConfig.cmake ${CMAKE_BINARY_DIR}/package/linkinitConfigVersion.cmake
          DESTINATION ${LINKINIT_INSTALL_CMAKEDIR})

  # pcfiledir keeps the file true wherever the prefix is moved or staged.
  file(RELATIVE_PATH pc_to_prefix ${LINKINIT_INSTALL_FULL_PKGLIBDIR}/i686/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
  set(pc_libdir ${LINKINIT_I686_LIBDIR})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/linkinit.pc.in ${CMAKE_BINARY_DIR}/package/linkinit.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/linkinit.pc DESTINATION ${LINKINIT_I686_LIBDIR}/pkgconfig)
endif()
