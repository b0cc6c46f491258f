# quillward.exe under Wine started the ways the other scenarios do not start
# it; they share the Wine prefix fixture of e2e_wine.cmake.
add_wine_scenarios(breaker_ ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/breaker.sh
    rotation_entered_in_other_case rotation_named_beyond_ascii
    rotation_named_in_cyrillic rotation_named_in_chinese rotation_under_a_long_path
    close_while_another_slot_settles game_killed_mid_save)
