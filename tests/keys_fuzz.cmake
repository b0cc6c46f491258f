# Arbitrary key records through the key judging and the input pump; fixed
# seeds, so every run is the same. Label `fuzz`; the sanitizer preset runs it
# too.
add_executable(keys_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/keys_fuzz.cpp)
target_link_libraries(keys_fuzz PRIVATE quillward_fake GTest::gtest_main)
add_test(NAME keys_fuzz COMMAND keys_fuzz)
set_tests_properties(keys_fuzz PROPERTIES LABELS fuzz)
