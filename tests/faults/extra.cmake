# The command's tests run the linkinit binary itself.
add_dependencies(test_${area} linkinit)
