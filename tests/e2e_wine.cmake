# End-to-end tests of the real quillward.exe under Wine, against the Windows
# stand-in game. They need the Windows build (scripts/test.sh makes it first);
# without it each test fails and says so.
set(QUILLWARD_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows"
    CACHE PATH "Windows build folder whose quillward.exe the Wine end-to-end tests run")

set(wine_e2e_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/scenarios.sh)
set(wine_e2e_env
    QW_WINDOWS_BUILD=${QUILLWARD_WINDOWS_BUILD_DIR}
    QW_E2E_ROOT=${CMAKE_BINARY_DIR}/e2e-wine)

# One Wine prefix is made per run and copied by each test, so that every test
# has its own prefix and wineserver without paying for a new prefix each.
add_test(NAME wine_e2e.prefix_setup COMMAND bash ${wine_e2e_script} prefix_setup)
add_test(NAME wine_e2e.prefix_cleanup COMMAND bash ${wine_e2e_script} prefix_cleanup)
set_tests_properties(wine_e2e.prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix)
set_tests_properties(wine_e2e.prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix)
set_tests_properties(wine_e2e.prefix_setup wine_e2e.prefix_cleanup
    PROPERTIES LABELS e2e ENVIRONMENT "${wine_e2e_env}" TIMEOUT 120)

add_test(NAME wine_e2e.executable_shape COMMAND bash ${wine_e2e_script} executable_shape)
set_tests_properties(wine_e2e.executable_shape PROPERTIES LABELS e2e ENVIRONMENT "${wine_e2e_env}")

# Registers each scenario of a Wine scenario script as `wine_e2e.<prefix><name>`,
# in the default run, on the shared prefix.
function(add_wine_scenarios prefix script)
  foreach(scenario ${ARGN})
    add_test(NAME wine_e2e.${prefix}${scenario} COMMAND bash ${script} ${scenario})
    set_tests_properties(wine_e2e.${prefix}${scenario} PROPERTIES
      LABELS e2e
      ENVIRONMENT "${wine_e2e_env}"
      FIXTURES_REQUIRED wine_prefix
      SKIP_RETURN_CODE 77
      TIMEOUT 180)
  endforeach()
endfunction()

add_wine_scenarios("" ${wine_e2e_script}
    redirected_run
    game_started_late
    saves_while_monitoring
    two_saves_within_one_second
    save_held_open
    save_folder_replaced_while_a_save_waits
    save_vanishes_returns_and_goes_back
    file_in_place_of_folder
    game_closes_during_cycle
    game_closes_mid_save
    odd_standard_handles
    missing_save_exit_codes
    console_missing_save
    console_run_and_closing_key
    disk_full
    large_save
    clock_set_back
    backend_files
    no_console_missing_save
    stopped_output_input_redirected
    backend_console
    pictures_in_the_backup
    long_save_folder_path
    window_made_anew
    file_manager_window)

# quillward.exe in a Wine console ended at each moment of a backup: the
# whole table, three trials a row, under the label `ends`; a few rows of
# one trial, and the clock scenarios, in the default run. They need the
# native save_checker beside the Windows build.
set(wine_ends_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/ends.sh)
set(wine_ends_env ${wine_e2e_env}
    QW_CHECKER=$<TARGET_FILE:save_checker>
    QW_ENDS_FIGURES=${CMAKE_BINARY_DIR}/ends-figures.txt)
foreach(end ctrl_c ctrl_break close kill)
  foreach(moment settling copying copied publish)
    add_test(NAME wine_e2e_ends.${end}_${moment} COMMAND bash ${wine_ends_script} ${end} ${moment})
    set_tests_properties(wine_e2e_ends.${end}_${moment} PROPERTIES
      LABELS ends
      ENVIRONMENT "${wine_ends_env};QW_ENDS_TRIALS=3"
      FIXTURES_REQUIRED wine_prefix
      SKIP_RETURN_CODE 77
      TIMEOUT 400)
  endforeach()
endforeach()
foreach(test
    ctrl_c:copying
    kill:copied
    close:settling
    clock_stepped_back
    clock_frozen
    clock_ahead
    whole_second_times)
  string(REPLACE ":" ";" args ${test})
  string(REPLACE ":" "_while_" name ${test})
  if(name MATCHES "_while_")
    set(name end_${name})
  endif()
  add_test(NAME wine_e2e.${name} COMMAND bash ${wine_ends_script} ${args})
  set_tests_properties(wine_e2e.${name} PROPERTIES
    LABELS e2e
    ENVIRONMENT "${wine_ends_env}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()

# What quillward.exe's command line may ask, and one copy per save folder and
# rotation.
foreach(scenario flags two_copies)
  add_test(NAME wine_e2e.${scenario}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/copies.sh ${scenario})
  set_tests_properties(wine_e2e.${scenario} PROPERTIES
    LABELS e2e
    ENVIRONMENT "${wine_e2e_env};QW_VERSION=${PROJECT_VERSION}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()
