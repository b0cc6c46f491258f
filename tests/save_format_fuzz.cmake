# Cut and mutated save files through the format check, from fixed seeds:
# quick enough for every run, including the sanitizer build. Label `fuzz`.
add_executable(save_format_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/save_format_fuzz.cpp)
target_link_libraries(save_format_fuzz PRIVATE quillward_fake GTest::gtest_main)
gtest_discover_tests(save_format_fuzz DISCOVERY_MODE PRE_TEST TEST_PREFIX "fuzz."
                     PROPERTIES LABELS fuzz TIMEOUT 300)

# Coverage-guided: any bytes through both checks (QUILLWARD_LIBFUZZER, see
# tests/CMakeLists.txt), e.g.
#   build/fuzz/tests/save_format_fuzzer -max_total_time=300 -max_len=65536
if(QUILLWARD_LIBFUZZER)
  add_executable(save_format_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/save_format_fuzzer.cpp)
  target_compile_options(save_format_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_options(save_format_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(save_format_fuzzer PRIVATE quillward_fake)
endif()
