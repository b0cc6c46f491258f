# The downloads that scripts/release.sh writes into build/release/
# (scripts/test.sh makes them after the builds): the Windows zip, the Linux
# tarball and the Debian package, each checked for its contents, texts,
# checksum and the same binary as the end-to-end tests run; and the tarball's
# binary run as a player would. Label `release`. Each is skipped (77) where no
# release was made, as in a plain build.
set(QUILLWARD_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows"
    CACHE PATH "Windows build folder whose quillward.exe the Wine end-to-end tests run")
set(QUILLWARD_RELEASE_DIR "${PROJECT_SOURCE_DIR}/build/release"
    CACHE PATH "Folder holding the downloads and their SHA256SUMS")
set(release_env
    QW_RELEASE_DIR=${QUILLWARD_RELEASE_DIR}
    QW_VERSION=${PROJECT_VERSION}
    QW_WINDOWS_BUILD=${QUILLWARD_WINDOWS_BUILD_DIR}
    QW_NATIVE_BINARY=$<TARGET_FILE:quillward>
    STANDIN=$<TARGET_FILE:standin_x11>)
foreach(check zip tarball deb tarball_run exe_size)
  add_test(NAME release.${check} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release/${check}.sh)
  set_tests_properties(release.${check} PROPERTIES
    LABELS release
    SKIP_RETURN_CODE 77
    TIMEOUT 120
    ENVIRONMENT "${release_env}")
endforeach()

# The rule the release script and the checks above hold CHANGELOG.md to, on a
# table of small changelogs and on the project's own; needs no release.
add_test(NAME release.changelog_rule COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release/changelog.sh)
set_tests_properties(release.changelog_rule PROPERTIES
  LABELS release
  TIMEOUT 60
  ENVIRONMENT "QW_VERSION=${PROJECT_VERSION}")

# The docs against the code: the package's dependencies, the manual page's
# date, the packages of scripts/setup.sh, the lines the tool prints, the
# paths, presets, labels and links the docs name, and no count of tests.
# Needs no release.
add_test(NAME release.docs_drift COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release/docs_drift.sh)
set_tests_properties(release.docs_drift PROPERTIES
  LABELS release
  TIMEOUT 120
  ENVIRONMENT "QW_VERSION=${PROJECT_VERSION};QW_NATIVE_BINARY=$<TARGET_FILE:quillward>;QW_BUILD_DIR=${CMAKE_BINARY_DIR}")

# Reproducible downloads: the last commit cloned into two folders and
# released twice (scripts/release.sh --downloads-only), every binary and
# download compared by its checksum, and the tree's own release too when the
# tree is that commit. Label `reproducible`; it runs two builds at once.
add_test(NAME release.reproducible COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release/reproducible.sh)
set_tests_properties(release.reproducible PROPERTIES
  LABELS reproducible
  SKIP_RETURN_CODE 77
  PROCESSORS 2
  TIMEOUT 600
  ENVIRONMENT "QW_RELEASE_DIR=${QUILLWARD_RELEASE_DIR}")
