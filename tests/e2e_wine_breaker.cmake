# quillward.exe under Wine started the ways the other scenarios do not start
# it; they share the Wine prefix fixture of e2e_wine.cmake.
foreach(scenario rotation_entered_in_other_case rotation_named_beyond_ascii)
  add_test(NAME wine_e2e.breaker_${scenario}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/breaker.sh ${scenario})
  set_tests_properties(wine_e2e.breaker_${scenario} PROPERTIES
    LABELS e2e
    ENVIRONMENT "${wine_e2e_env}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()
