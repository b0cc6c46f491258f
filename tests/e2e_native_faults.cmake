# End-to-end scenarios that show faults of the native binary (each fails
# while the fault is there). Label `faults`, beside `e2e`.
if(NOT WIN32)
  foreach(scenario
      link_named_like_staging_deletes_the_save
      fifo_save_leaves_the_change_unanswered)
    add_test(NAME e2e_native_fault_${scenario}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native/faults.sh ${scenario})
    set_tests_properties(e2e_native_fault_${scenario} PROPERTIES
      LABELS "e2e;faults"
      SKIP_RETURN_CODE 77
      TIMEOUT 150
      ENVIRONMENT "QUILLWARD=$<TARGET_FILE:quillward>;STANDIN=$<TARGET_FILE:standin_x11>")
  endforeach()
endif()
