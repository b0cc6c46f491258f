# End-to-end scenarios of the native binary in a hostile save folder: a link
# named like a staging folder, a FIFO in a save file's place.
if(NOT WIN32)
  foreach(scenario
      link_named_like_staging_spares_the_save
      fifo_in_place_of_the_save_is_said)
    add_test(NAME e2e_native_hostile_${scenario}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native/hostile.sh ${scenario})
    set_tests_properties(e2e_native_hostile_${scenario} PROPERTIES
      LABELS e2e
      SKIP_RETURN_CODE 77
      TIMEOUT 150
      ENVIRONMENT "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>")
  endforeach()
endif()
