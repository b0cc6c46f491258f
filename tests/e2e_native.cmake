# End-to-end tests of the native binary against the X11 stand-in game, each
# under its own Xvfb server. A test that cannot run here (no Xvfb, no right to
# mount a tmpfs) exits with 77 and is reported as skipped.
if(NOT WIN32)
  set(e2e_native_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native)
  set(e2e_native_cases
    output:redirected_run
    output:started_late
    output:missing_file_then_sigterm
    output:standard_streams
    saves:saves_while_monitoring
    saves:game_closes_during_a_cycle
    saves:frozen_clock_own_folders
    saves:file_in_place_of_the_folder
    keys:keys_end_the_wait_for_a_key
    keys:key_cuts_the_closing_pause
    keys:signals_restore_the_terminal
    space:full_file_system
    space:read_only_save_folder)
  foreach(entry ${e2e_native_cases})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 script)
    list(GET parts 1 scenario)
    if(NOT EXISTS ${e2e_native_dir}/${script}.sh)
      continue()
    endif()
    add_test(NAME e2e_native_${scenario}
             COMMAND bash ${e2e_native_dir}/${script}.sh ${scenario})
    set_tests_properties(e2e_native_${scenario} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 120
      ENVIRONMENT "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>")
  endforeach()
endif()
