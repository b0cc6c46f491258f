# The downloads for players, from this build folder.
#
# Windows build: the texts of quillward-<version>-win64.zip, which
# scripts/release.sh packs with quillward.exe (README.txt, LICENSE.txt).
#
# Linux build: quillward_<version>_amd64.deb, packed by CPack, installing
# /usr/bin/quillward, the manual page and, under /usr/share/doc/quillward/,
# the read-me, the copyright and the changelog. scripts/release.sh packs the
# tarball quillward-<version>-linux-x86_64.tar.gz from the same binary and
# texts.
#
# The texts are made from the sources by scripts/release_texts.sh with every
# build, so that they never fall behind. `cpack` in the build folder writes
# the package into package/ (dated SOURCE_DATE_EPOCH when it is set);
# scripts/release.sh is the one command that builds, packs and sums.
set(release_texts ${CMAKE_BINARY_DIR}/release-texts)
set(release_text_sources
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/linux.md
    ${PROJECT_SOURCE_DIR}/docs/quillward.1 ${PROJECT_SOURCE_DIR}/docs/quillward-launch.1
    ${PROJECT_SOURCE_DIR}/scripts/release_texts.sh)

if(WIN32)
  set(release_system windows)
  set(release_text_files README.txt LICENSE.txt)
else()
  set(release_system linux)
  set(release_text_files README.txt README copyright changelog.gz quillward.1.gz
      quillward-launch.1.gz)
endif()
list(TRANSFORM release_text_files PREPEND ${release_texts}/ OUTPUT_VARIABLE release_text_outputs)
add_custom_command(
  OUTPUT ${release_text_outputs}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/release_texts.sh ${release_texts} ${PROJECT_VERSION}
          ${release_system}
  DEPENDS ${release_text_sources}
  COMMENT "Writing the texts of the ${release_system} downloads"
  VERBATIM)
add_custom_target(release_texts ALL DEPENDS ${release_text_outputs})

if(WIN32)
  return()
endif()

set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME quillward)
set(CPACK_PACKAGE_VENDOR "the Quillward developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

# The release binary carries libstdc++ and libgcc inside, so that at run time
# it needs only the C library and libX11 (with what libX11 pulls in), which
# every desktop has. The sanitizer build (Debug) links them as usual.
target_link_options(quillward PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-static-libstdc++;-static-libgcc>")
# Debian's hardening for a program in a package: a read-only GOT once loaded,
# and the C library's checked variants of string and buffer calls.
target_link_options(quillward PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-Wl,-z,relro,-z,now>")
foreach(part quillward quillward_core quillward_platform)
  target_compile_definitions(${part} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>")
endforeach()

# The binary the end-to-end tests run is the one the downloads hold, and a
# download holds no debugging sections: they go into quillward.debug beside
# it, which gdb finds through the link left in the binary.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_custom_command(
    TARGET quillward POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:quillward> $<TARGET_FILE:quillward>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --remove-section=.comment --remove-section=.note
            --add-gnu-debuglink=$<TARGET_FILE:quillward>.debug $<TARGET_FILE:quillward>
    COMMENT "Moving quillward's debugging sections into quillward.debug"
    VERBATIM)
endif()

install(TARGETS quillward RUNTIME DESTINATION bin)
# The Steam launch option's wrapper, beside the tool it starts.
install(PROGRAMS ${CMAKE_BINARY_DIR}/quillward-launch DESTINATION bin)
install(FILES ${release_texts}/README ${release_texts}/copyright ${release_texts}/changelog.gz
        DESTINATION share/doc/quillward)
install(FILES ${release_texts}/quillward.1.gz ${release_texts}/quillward-launch.1.gz
        DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No project address exists yet; example.org is reserved for examples and
# reaches nobody.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quillward developers <quillward@example.org>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "backs up Baldur's Gate II: Enhanced Edition saves as the game saves them
Quillward runs in a save folder of Baldur's Gate II - Enhanced Edition. While
the game runs, it copies BALDUR.gam and BALDUR.SAV into a new folder named
after the moment of the copy each time the game saves, and it ends a few
seconds after the game closes. It finds the game's X11 window, for the native
game as well as for the game under Proton or Wine.")
# The dependencies are those dpkg-shlibdeps reads from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
