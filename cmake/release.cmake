# The release zip of the Windows build, quillward-<version>-win64.zip:
# quillward.exe, README.txt and LICENSE.txt at its top. The two texts are made
# from README.md and LICENSE by scripts/release_texts.sh with every build, so
# that they never fall behind. `cpack` in the build folder writes the zip into
# package/; scripts/release.sh is the one command that builds, packs and sums.
set(release_texts ${CMAKE_BINARY_DIR}/release-texts)
add_custom_command(
  OUTPUT ${release_texts}/README.txt ${release_texts}/LICENSE.txt
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/release_texts.sh ${release_texts} ${PROJECT_VERSION}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/scripts/release_texts.sh
  COMMENT "Writing README.txt and LICENSE.txt for the release zip"
  VERBATIM)
add_custom_target(release_texts ALL
  DEPENDS ${release_texts}/README.txt ${release_texts}/LICENSE.txt)

install(TARGETS quillward RUNTIME DESTINATION .)
install(FILES ${release_texts}/README.txt ${release_texts}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME quillward)
set(CPACK_PACKAGE_VENDOR "the Quillward developers")
set(CPACK_PACKAGE_FILE_NAME quillward-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
