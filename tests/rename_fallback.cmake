# The Linux backend's folder rename on a file system without the no-replace
# rename: its unit tests run again with a preloaded library whose renameat2
# fails with EINVAL, as that of NFS, SMB and FUSE mounts does. Not under the
# sanitizers, whose runtime must be the first library loaded.
if(NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  add_library(no_renameat2 MODULE ${CMAKE_CURRENT_SOURCE_DIR}/shims/no_renameat2.cpp)
  target_link_libraries(no_renameat2 PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(quillward_tests no_renameat2)
  add_test(NAME rename_fallback.without_no_replace_rename
           COMMAND quillward_tests
                   --gtest_filter=posix_files.folders_made_removed_and_renamed_without_replacing:rename_without_no_replace.*:*name_taken*)
  set_tests_properties(rename_fallback.without_no_replace_rename PROPERTIES
                       ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:no_renameat2>")
endif()
