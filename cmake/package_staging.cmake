# Run by CPack on the staged tree of the Debian package, before it is packed.
# - The command's run path ($ORIGIN/../lib, which lets a tree installed
#   anywhere find its library) goes: in the package the library sits in a
#   directory the loader searches anyway.
# - The manual page is compressed, as Debian's manual pages are.
# - A Debian changelog says where the package came from.
# - The static library loses its debugging sections (CPACK_STRIP_FILES
#   leaves static libraries whole), which makes it a tenth of the size.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

set(command "${root}/${CPACK_SADDLIX_BINDIR}/saddlix")
if(EXISTS "${command}")
  file(RPATH_REMOVE FILE "${command}")
endif()

set(manpage "${root}/${CPACK_SADDLIX_MANDIR}/man1/saddlix.1")
if(EXISTS "${manpage}")
  execute_process(COMMAND gzip -9 -n -f "${manpage}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compress ${manpage}")
  endif()
endif()

set(archive "${root}/${CPACK_SADDLIX_LIBDIR}/libsaddlix.a")
if(EXISTS "${archive}" AND CPACK_SADDLIX_STRIP)
  execute_process(COMMAND "${CPACK_SADDLIX_STRIP}" --strip-debug "${archive}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${archive}")
  endif()
endif()

set(changelog "${root}/${CPACK_SADDLIX_DOCDIR}/changelog.Debian")
file(WRITE "${changelog}"
"saddlix (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Built from the saddlix source tree by CPack.

 -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_SADDLIX_DATE}
")
execute_process(COMMAND gzip -9 -n -f "${changelog}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot compress ${changelog}")
endif()
