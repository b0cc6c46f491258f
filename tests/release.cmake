# The release zip that scripts/release.sh writes (scripts/test.sh runs it
# after the Windows build): contents, texts, checksum, and the same
# quillward.exe as the Wine end-to-end tests run. Label `release`.
set(QUILLWARD_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows"
    CACHE PATH "Windows build folder whose quillward.exe the Wine end-to-end tests run")
set(QUILLWARD_RELEASE_DIR "${PROJECT_SOURCE_DIR}/build/release"
    CACHE PATH "Folder holding the release zip and its SHA256SUMS")
add_test(NAME release.zip COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release/check.sh)
set_tests_properties(release.zip PROPERTIES
  LABELS release
  ENVIRONMENT "QW_RELEASE_DIR=${QUILLWARD_RELEASE_DIR};QW_WINDOWS_BUILD=${QUILLWARD_WINDOWS_BUILD_DIR};QW_VERSION=${PROJECT_VERSION}")
