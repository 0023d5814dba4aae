# The emulated route's half boots the image the build just linked.
if(TARGET firmware)
  add_dependencies(test_golden firmware)
endif()
