# The Debian package, made by CPack from the ordinary build:
#   cmake --build build --target package     (or scripts/package)
# One package, saddlix, holds what cmake --install puts in place: the shared
# library with its SONAME links, the static library, the headers, the
# pkg-config and CMake files, the command, its manual page and its bash
# completion, under /usr. Its dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME saddlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "saddlix developers <saddlix@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "saddlix reorders and places the pages of a PDF document two to a side on
landscape sheets, so that the sheets, printed on both sides, stacked,
folded once and stapled, read in the source's order. The package holds
the saddlix command, the shared and static libraries with their C header,
and pkg-config and CMake files for programs built on them.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A shlibs file and the ldconfig trigger, as for any package that ships a
# shared library (CPack adds ldconfig calls to postinst and postrm as well).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

find_program(SADDLIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SADDLIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the package still names what the library and the
  # command link to (the C runtime and the unwinder, and the C++ runtime
  # unless it is linked into the library), without their versions.
  if(SADDLIX_CXX_RUNTIME_INSIDE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

# The staged tree is adjusted before it is packed (see the script).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
set(CPACK_SADDLIX_STRIP "${CMAKE_STRIP}")
set(CPACK_SADDLIX_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_SADDLIX_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_SADDLIX_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_SADDLIX_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/saddlix")
string(TIMESTAMP CPACK_SADDLIX_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

include(CPack)
