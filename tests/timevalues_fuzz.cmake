# Randomised formatter cases with fixed seeds: quick enough for every run,
# including the sanitizer build.
add_executable(timestamp_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/timestamp_fuzz.cpp)
target_link_libraries(timestamp_fuzz PRIVATE quillward_fake GTest::gtest_main)
add_test(NAME timevalues.fuzz_format_value COMMAND timestamp_fuzz)
set_tests_properties(timevalues.fuzz_format_value PROPERTIES LABELS fuzz TIMEOUT 300)
