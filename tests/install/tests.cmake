# Installs the project into a scratch prefix, moves the tree elsewhere (the
# package must be relocatable) and builds examples/host.c against it twice:
# with pkg-config and with find_package(saddlix). Each host makes a booklet
# of the sample document.
if(TARGET saddlix_cli)
  add_test(NAME install_consumers
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_consumers
      -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DHOST_SOURCE=${PROJECT_SOURCE_DIR}/examples/host.c
      -DSAMPLE=${PROJECT_SOURCE_DIR}/examples/sample.pdf
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DSANITIZE=${SADDLIX_SANITIZE}
      -DVERSION=${PROJECT_VERSION}
      -DVERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DBINDIR=${CMAKE_INSTALL_BINDIR}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
      -DMANDIR=${CMAKE_INSTALL_MANDIR}
      -DDATADIR=${CMAKE_INSTALL_DATADIR}
      -P ${CMAKE_CURRENT_LIST_DIR}/install_consumers.cmake)
  set_tests_properties(install_consumers PROPERTIES TIMEOUT 600)
endif()
