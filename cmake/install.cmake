# Installing QUARV: the program and its manual page under the install
# prefix (`make install PREFIX=...`, `cmake --install`), and a Debian
# package of the same files (`make package`).
include(GNUInstallDirs)
install(TARGETS quarv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/quarv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarv)
set(CPACK_PACKAGE_VERSION 03)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one catalogue of every file on a collection of removable disks")
set(CPACK_PACKAGE_CONTACT "QUARV maintainers <quarv@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' own packages, found from the binary where the Debian tool
# for it is there, else named.
find_program(QUARV_SHLIBDEPS dpkg-shlibdeps)
if(QUARV_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libblkid1, libmount1, libutf8proc2")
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
