# The bad-input tests run the linkinit binary itself.
add_dependencies(test_${area} linkinit)
if(TARGET linkinit_qemu)  # the --route qemu refusals
  target_compile_definitions(test_${area} PRIVATE LINKINIT_HAVE_QEMU=1)
endif()
