# The long run of quillward.exe under Wine: ten real minutes of saves, label
# `soak`, so the usual runs (`ctest -LE soak`) leave it out. It uses the Wine
# prefix fixture and settings of e2e_wine.cmake, which is included before this
# file. Shorter runs: QW_SOAK_SECONDS=60 ctest -L soak.
if(NOT DEFINED wine_e2e_env)
  message(FATAL_ERROR "e2e_wine.cmake must be included before e2e_wine_soak.cmake")
endif()

add_test(NAME wine_soak.saves_every_few_seconds
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/soak.sh)
set_tests_properties(wine_soak.saves_every_few_seconds PROPERTIES
  LABELS soak
  ENVIRONMENT "${wine_e2e_env}"
  FIXTURES_REQUIRED wine_prefix
  # Ten minutes of saves, start-up and the final comparison; a longer
  # QW_SOAK_SECONDS needs ctest --timeout as well.
  TIMEOUT 1200)
