# The native binary under Xvfb against the X11 stand-in saving the way real
# games do (tests/e2e/native/patterns.sh, patterns in tests/e2e/save_patterns.sh).
# A few saves each in the default `e2e` run; 26 saves each under the
# `patterns` label, which prints the figures and adds 32 MiB saves back to
# back, where under Wine a rename over a file being copied may be refused
# (docs/reliability.md), saves written over 15 s and real-shaped saves
# stalled 1.5 s between two entries (the 3 s stall is in both). The saves in
# the game's formats, the real-shaped ones (whose backups must appear within
# 2 s of their end), the other long pauses and the slot emptied during a copy
# of 64 MiB saves are in both. Of the files left empty or rewritten in place
# while the game stalls, the default run plays a BALDUR.gam stalled after its
# truncation and one paused 1.5 s in a same-size rewrite (which only the
# game's open files tell); the SAV's stall, the emptied slot's gaps, the 3 s
# pause and the file system of whole seconds (root, a loop mount; 77 where
# it cannot be made) are under `patterns` alone.
if(NOT WIN32)
  set(native_e2e_patterns single emptied pieces paused_pieces gam_first sav_pause_gam held renamed close_pair mixed
    gap_1500 gap_2500 pieces_8s keeptime
    format format_entry_600 format_entry_1500 format_entry_3000 format_gam_pause format_same_size
    format_keeptime format_between emptied_during_copy
    real real_between_3000 real_v21_gam_pause rotation_inplace rotation_cleared stall_gam inplace_gam_1500)
  set(native_long_patterns ${native_e2e_patterns} contended pieces_15s real_between_1500
    stall_sav emptied_gap_700 emptied_gap_1200 inplace_gam_3000 whole_seconds)
  set(native_patterns_env
    QUILLWARD=$<TARGET_FILE:quillward>
    STANDIN=$<TARGET_FILE:standin_x11>
    CHECKER=$<TARGET_FILE:save_checker>
    QW_PATTERN_FIGURES=${CMAKE_BINARY_DIR}/pattern-figures.txt)
  foreach(pattern ${native_e2e_patterns})
    add_test(NAME e2e_native_pattern_${pattern}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native/patterns.sh ${pattern})
    set_tests_properties(e2e_native_pattern_${pattern} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 180
      ENVIRONMENT "${native_patterns_env}")
  endforeach()
  foreach(pattern ${native_long_patterns})
    add_test(NAME native_patterns.${pattern}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native/patterns.sh ${pattern})
    set_tests_properties(native_patterns.${pattern} PROPERTIES
      LABELS patterns
      SKIP_RETURN_CODE 77
      TIMEOUT 900
      ENVIRONMENT "${native_patterns_env};QW_PATTERN_SAVES=26")
  endforeach()
endif()
