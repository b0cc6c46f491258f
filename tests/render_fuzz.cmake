# Arbitrary bytes through the console output into tiny simulated screen
# buffers, with the user moving things and console calls failing between
# writes; fixed seeds, so every run is the same. Label `fuzz`; the sanitizer
# preset runs it too.
add_executable(render_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/render_fuzz.cpp)
target_link_libraries(render_fuzz PRIVATE quillward_fake GTest::gtest_main)
add_test(NAME render_fuzz COMMAND render_fuzz)
set_tests_properties(render_fuzz PROPERTIES LABELS fuzz)
