# The release package: varnek-<version>-win64.zip with varnek.exe, README.txt,
# LICENSE.txt and the manual as varnek.txt at its root, and beside it the
# SHA-256 sum file varnek-<version>-win64.zip.sha256 in the format that
# `sha256sum -c` reads. Both come from
#
#     cmake --preset release
#     cmake --build --preset release --target package
#
# The zip holds what the install rules below place in the install tree, so
# `cmake --install` gives the same layout in a folder.

# The plain-text copies for the zip are made in the build tree on every
# build, so that a change to the manual shows up in the next package. Windows
# users open them in Notepad, which is why they get CR LF line ends.
set(VARNEK_TEXT_DIR ${CMAKE_BINARY_DIR}/text)
set(VARNEK_TEXT_FILES
    ${VARNEK_TEXT_DIR}/varnek.txt
    ${VARNEK_TEXT_DIR}/README.txt
    ${VARNEK_TEXT_DIR}/LICENSE.txt)
add_custom_command(
  OUTPUT ${VARNEK_TEXT_FILES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/doc/make_text_manual.py
          --manual ${CMAKE_SOURCE_DIR}/doc/varnek.md
          --license ${CMAKE_SOURCE_DIR}/LICENSE
          --version ${PROJECT_VERSION}
          --output-dir ${VARNEK_TEXT_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/make_text_manual.py
          ${CMAKE_SOURCE_DIR}/doc/varnek.md
          ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Making the plain-text manual, README and licence"
  VERBATIM)
add_custom_target(varnek_text_files ALL DEPENDS ${VARNEK_TEXT_FILES})

# Everything lands at the root of the install tree (and of the zip): a
# Windows user unpacks the zip into a folder of their choice and finds the
# program and its documents side by side.
install(TARGETS varnek RUNTIME DESTINATION . COMPONENT varnek)
install(FILES ${VARNEK_TEXT_FILES} DESTINATION . COMPONENT varnek)
# A plain `cmake --install` ships the same stripped program as the zip.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/varnek.exe\"
                RESULT_VARIABLE varnek_strip_result)
              if(NOT varnek_strip_result EQUAL 0)
                message(FATAL_ERROR \"stripping varnek.exe failed\")
              endif()" COMPONENT varnek)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME varnek)
set(CPACK_PACKAGE_VENDOR "The VARNEK developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Deletes files to the Recycle Bin from the command line")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME varnek-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# Windows' own "Extract All" already makes a folder named after the zip, so
# the zip has no top-level folder of its own (which would nest it twice).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# The release build is compiled without debug information, but the static
# runtime libraries linked into it bring theirs, and the linker writes a
# symbol table; the shipped program leaves both out (install/strip).
set(CPACK_STRIP_FILES TRUE)
# Only the binary package is made; the source tree is published through git.
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_PACKAGE_CHECKSUM SHA256)

include(CPack)
