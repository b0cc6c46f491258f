# quillward.exe under Wine against the stand-in game saving the way real
# games do (tests/e2e/wine/patterns.sh, patterns in tests/e2e/save_patterns.sh),
# judged by the native save_checker. A few saves each in the default `e2e`
# run; 26 saves each under the `patterns` label, which prints the figures.
# Uses the Wine prefix fixture and settings of e2e_wine.cmake.
if(NOT DEFINED wine_e2e_env)
  message(FATAL_ERROR "e2e_wine.cmake must be included before e2e_wine_patterns.cmake")
endif()

# The default run leaves out 32 MiB saves back to back: they take long, and a
# rename over a file while it is being copied may be refused under Wine
# (docs/reliability.md), saves written over 15 s, a minute for three, and
# real-shaped saves stalled 1.5 s between two entries (the 3 s stall is in
# both). The saves in the game's formats, the real-shaped ones (whose backups
# must appear within 2 s of their end), the other long pauses and the slot
# emptied during a copy of 64 MiB saves are in both.
set(wine_e2e_patterns single emptied pieces paused_pieces gam_first sav_pause_gam held renamed close_pair mixed
  gap_1500 gap_2500 pieces_8s keeptime
  format format_entry_600 format_entry_1500 format_entry_3000 format_gam_pause format_same_size
  format_keeptime format_between emptied_during_copy
  real real_between_3000 real_v21_gam_pause rotation_inplace rotation_cleared)
set(wine_long_patterns ${wine_e2e_patterns} contended pieces_15s real_between_1500
  stall_gam stall_sav emptied_gap_700 emptied_gap_1200)
# A same-size rewrite paused inside BALDUR.gam is whole by the file's layout,
# and a same-size rewrite in pieces on a file system of whole seconds moves
# neither size nor time between its pieces; under Wine the tool cannot ask
# whether the game still has the file open for writing. These rows record
# their figures (torn folders expected) and are not judged
# (docs/reliability.md, the limit under Wine).
set(wine_limit_patterns inplace_gam_1500 inplace_gam_3000 whole_seconds)
set(wine_patterns_env ${wine_e2e_env}
    QW_CHECKER=$<TARGET_FILE:save_checker>
    QW_PATTERN_FIGURES=${CMAKE_BINARY_DIR}/pattern-figures.txt)
foreach(pattern ${wine_e2e_patterns})
  add_test(NAME wine_e2e.pattern_${pattern}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/patterns.sh ${pattern})
  set_tests_properties(wine_e2e.pattern_${pattern} PROPERTIES
    LABELS e2e
    ENVIRONMENT "${wine_patterns_env}"
    FIXTURES_REQUIRED wine_prefix
    TIMEOUT 240)
endforeach()
foreach(pattern ${wine_long_patterns} ${wine_limit_patterns})
  set(limit 0)
  if(pattern IN_LIST wine_limit_patterns)
    set(limit 1)
  endif()
  add_test(NAME wine_patterns.${pattern}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/patterns.sh ${pattern})
  set_tests_properties(wine_patterns.${pattern} PROPERTIES
    LABELS patterns
    ENVIRONMENT "${wine_patterns_env};QW_PATTERN_SAVES=26;QW_PATTERN_LIMIT=${limit}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 900)
endforeach()
