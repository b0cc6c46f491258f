# End-to-end tests of the native binary against the X11 stand-in game, each
# under its own Xvfb server. A test that cannot run here (no Xvfb, no right to
# mount a tmpfs) exits with 77 and is reported as skipped.
if(NOT WIN32)
  set(e2e_native_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native)
  set(e2e_native_cases
    output:redirected_run
    output:started_late
    output:missing_file_without_input
    output:standard_streams
    saves:saves_while_monitoring
    saves:game_closes_during_a_cycle
    saves:game_closes_mid_save
    saves:frozen_clock_own_folders
    saves:file_in_place_of_the_folder
    saves:pictures_in_the_backup
    saves:close_while_another_slot_settles
    saves:game_killed_mid_save
    keys:keys_end_the_wait_for_a_key
    keys:key_cuts_the_closing_pause
    keys:signals_restore_the_terminal
    console:stopped_output_input_from_null
    console:stopped_output_in_the_background
    console:tostop_in_the_background
    console:no_key_source_exits_at_once
    console:open_pipe_waits_for_its_end
    space:full_file_system
    space:read_only_save_folder
    space:unreadable_save
    folder:save_folder_made_anew
    folder:save_folder_replaced_at_once
    window:window_made_anew
    window:file_manager_window
    launch:proton_session
    launch:native_first_play
    launch:chosen_folder)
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
      ENVIRONMENT "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>;CHECKER=$<TARGET_FILE:save_checker>;LAUNCH=${CMAKE_BINARY_DIR}/quillward-launch")
  endforeach()
  # Rows of a scenario that takes one more argument: script:scenario:row,
  # each test named after its row. The launch wrapper where the tool cannot
  # run or keep its backups; the game found by its process (the native
  # game's and the Windows game's name); its window's maker as the X server
  # knows it; two copies on one rotation.
  set(e2e_native_rows
    launch:cannot_start:no_save_folder
    launch:cannot_start:read_only_folder
    launch:cannot_start:no_log_folder
    launch:cannot_start:no_tool
    presence:game_by_its_process:BaldursGateII
    presence:game_by_its_process:Baldur.exe
    presence:game_by_its_process:wayland
    presence:owner_not_as_the_window_says:namespace
    presence:owner_not_as_the_window_says:lying_pid
    presence:owner_not_as_the_window_says:lying_pid_no_xres
    presence:owner_not_as_the_window_says:absent_pid_no_xres
    copies:two_copies:same_folder
    copies:two_copies:two_slots_of_a_rotation
    copies:two_copies:killed_then_a_new_one
    copies:two_copies:other_rotation
    copies:two_copies:same_folder_without_runtime_dir
    copies:two_copies:runtime_dir_only_for_the_first)
  foreach(entry ${e2e_native_rows})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 script)
    list(GET parts 1 scenario)
    list(GET parts 2 row)
    string(REPLACE "." "_" name ${row})
    if(NOT EXISTS ${e2e_native_dir}/${script}.sh)
      continue()
    endif()
    add_test(NAME e2e_native_${script}_${name}
             COMMAND bash ${e2e_native_dir}/${script}.sh ${scenario} ${row})
    set_tests_properties(e2e_native_${script}_${name} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 120
      ENVIRONMENT "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>;LAUNCH=${CMAKE_BINARY_DIR}/quillward-launch")
    # A tool that looks for the game by its process finds any test's game
    # of that name: these run one at a time.
    if(scenario STREQUAL "game_by_its_process")
      set_tests_properties(e2e_native_${script}_${name} PROPERTIES RESOURCE_LOCK game_programs)
    endif()
  endforeach()

  # The tool ended by each signal (and killed outright) at each moment of a
  # backup: the whole table, three trials a row, under the label `ends`; a
  # few rows of one trial in the default run.
  set(e2e_native_ends_env
    "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>"
    "CHECKER=$<TARGET_FILE:save_checker>"
    "QW_ENDS_FIGURES=${CMAKE_BINARY_DIR}/ends-figures.txt")
  foreach(end int term hup kill)
    foreach(moment settling copying copied publish)
      add_test(NAME e2e_native_ends.${end}_${moment}
               COMMAND bash ${e2e_native_dir}/ends.sh ${end} ${moment})
      set_tests_properties(e2e_native_ends.${end}_${moment} PROPERTIES
        LABELS ends
        SKIP_RETURN_CODE 77
        TIMEOUT 300
        ENVIRONMENT "${e2e_native_ends_env};QW_ENDS_TRIALS=3")
    endforeach()
  endforeach()
  foreach(row int:copying term:copied hup:settling kill:copying)
    string(REPLACE ":" ";" parts ${row})
    list(GET parts 0 end)
    list(GET parts 1 moment)
    add_test(NAME e2e_native_end_${end}_while_${moment}
             COMMAND bash ${e2e_native_dir}/ends.sh ${end} ${moment})
    set_tests_properties(e2e_native_end_${end}_while_${moment} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 120
      ENVIRONMENT "${e2e_native_ends_env}")
  endforeach()
  foreach(scenario clock_stepped_back clock_frozen clock_ahead whole_second_times
                   end_past_the_grace)
    add_test(NAME e2e_native_${scenario} COMMAND bash ${e2e_native_dir}/ends.sh ${scenario})
    set_tests_properties(e2e_native_${scenario} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 120
      ENVIRONMENT "${e2e_native_ends_env}")
  endforeach()
endif()
