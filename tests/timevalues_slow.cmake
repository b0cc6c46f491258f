# The sweep of every second from 1970 to 2038: its own binary, labelled slow so
# the default run can leave it out (ctest -LE slow).
find_package(Threads REQUIRED)
add_executable(timevalues_sweep ${CMAKE_CURRENT_SOURCE_DIR}/timevalues_sweep.cpp)
target_link_libraries(timevalues_sweep PRIVATE quillward_core GTest::gtest_main Threads::Threads)
add_test(NAME timevalues.sweep_every_second_1970_to_2038 COMMAND timevalues_sweep)
set_tests_properties(timevalues.sweep_every_second_1970_to_2038 PROPERTIES LABELS slow TIMEOUT 900)
