# quillward.exe under Wine in a hostile save folder; the scenarios share the
# Wine prefix fixture of e2e_wine.cmake.
add_wine_scenarios(hostile_ ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/hostile.sh
    link_named_like_staging_spares_the_save)
