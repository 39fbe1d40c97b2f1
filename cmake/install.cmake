# Installing QUARV: the program, its manual page, its copyright and
# changelog under the install prefix (`make install PREFIX=...`,
# `cmake --install`), and a Debian package of the same files
# (`make package`).
include(GNUInstallDirs)
install(TARGETS quarv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page with the project's version, compressed as Debian wants
# it (filled in from doc/quarv.1.in); quarv.1 itself stays in the build
# tree for the manual check.
find_program(QUARV_GZIP gzip REQUIRED)
configure_file(doc/quarv.1.in ${CMAKE_BINARY_DIR}/quarv.1 @ONLY)
execute_process(COMMAND ${QUARV_GZIP} -9nkf ${CMAKE_BINARY_DIR}/quarv.1 COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/quarv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog in Debian's form, made from the dated sections of NEWS
# ("## YYYY-MM-DD"): their "- " items become "  * " entries.
set(CPACK_PACKAGE_CONTACT "QUARV maintainers <quarv@localhost>")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NEWS)
file(STRINGS ${CMAKE_SOURCE_DIR}/NEWS quarv_news)
set(quarv_changes "")
set(quarv_section 0)
foreach(line IN LISTS quarv_news)
  if(line MATCHES "^## ")
    set(quarv_section 1)
  elseif(quarv_section EQUAL 1)
    if(line MATCHES "^- (.*)")
      string(APPEND quarv_changes "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)")
      string(APPEND quarv_changes "    ${CMAKE_MATCH_1}\n")
    endif()
  endif()
endforeach()
string(TIMESTAMP quarv_changed "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/changelog
     "quarv (${PROJECT_VERSION}) unstable; urgency=medium\n\n${quarv_changes}\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${quarv_changed}\n")
execute_process(COMMAND ${QUARV_GZIP} -9nf ${CMAKE_BINARY_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES doc/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one catalogue of every file on a collection of removable disks")
set(CPACK_PACKAGE_DESCRIPTION
    "QUARV keeps one plain-text, fixed-column catalogue of every file on a
collection of removable disks: USB sticks, memory cards, disk images, old
floppies. Each disk is read in turn and merged into the catalogue under its
volume label, with every entry added, revised or deleted reported; the
catalogue is never lost or left half written. Files can be found again by
their real names with --find.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The libraries' own packages, found from the binary where the Debian tool
# for it is there, else named.
find_program(QUARV_SHLIBDEPS dpkg-shlibdeps)
if(QUARV_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libblkid1, libmount1, libutf8proc2, libssl3")
endif()
include(CPack)

if(QUARV_TESTS)
  # Skipped (77) where a tool they need is missing.
  foreach(check install manual package)
    add_test(NAME install.${check}
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/check.sh ${check}
                     ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    set_tests_properties(install.${check} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endforeach()
endif()
