# The fuzz harness is tested here too: its inputs must replay as scenarios.
target_link_libraries(test_${area} PRIVATE linkinit_fuzz_harness)
