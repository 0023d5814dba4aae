# Property tests with RapidCheck (Debian's librapidcheck-dev).
find_package(rapidcheck REQUIRED)
target_link_libraries(test_${area} PRIVATE rapidcheck)
