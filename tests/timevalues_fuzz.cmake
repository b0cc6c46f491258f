# Randomised formatter cases with fixed seeds: quick enough for every run,
# including the sanitizer build. Each seed is its own CTest test, so they run
# side by side under ctest -j.
add_executable(timestamp_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/timestamp_fuzz.cpp)
target_link_libraries(timestamp_fuzz PRIVATE quillward_fake GTest::gtest_main)
gtest_discover_tests(timestamp_fuzz DISCOVERY_MODE PRE_TEST TEST_PREFIX "fuzz."
                     PROPERTIES LABELS fuzz TIMEOUT 300)

# A coverage-guided fuzzer for the same property (QUILLWARD_LIBFUZZER, see
# tests/CMakeLists.txt).
if(QUILLWARD_LIBFUZZER)
  add_executable(format_value_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/format_value_fuzzer.cpp)
  target_compile_options(format_value_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_options(format_value_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(format_value_fuzzer PRIVATE quillward_fake)
endif()
