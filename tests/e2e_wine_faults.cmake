# Scenarios under Wine that show faults of quillward.exe (each fails while
# the fault is there). Label `faults`, beside `e2e`; they share the Wine
# prefix fixture of e2e_wine.cmake.
foreach(scenario link_named_like_staging_deletes_the_save)
  add_test(NAME wine_e2e.fault_${scenario}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/faults.sh ${scenario})
  set_tests_properties(wine_e2e.fault_${scenario} PROPERTIES
    LABELS "e2e;faults"
    ENVIRONMENT "${wine_e2e_env}"
    FIXTURES_REQUIRED wine_prefix
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()
