# quillward.exe under Wine in a hostile save folder; the scenarios share the
# Wine prefix fixture of e2e_wine.cmake.
foreach(scenario link_named_like_staging_spares_the_save)
  add_test(NAME wine_e2e.hostile_${scenario}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/hostile.sh ${scenario})
  set_tests_properties(wine_e2e.hostile_${scenario} PROPERTIES
    LABELS e2e
    ENVIRONMENT "${wine_e2e_env}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()
