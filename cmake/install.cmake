# Installation: the header and the generated version header, the shared
# library (with its SONAME links), the static library, the command, its
# manual page and bash completion, a pkg-config file and a CMake package,
# so that a consumer can write either
#   cc host.c $(pkg-config --cflags --libs saddlix)
# or
#   find_package(saddlix REQUIRED)
#   target_link_libraries(host PRIVATE saddlix::saddlix)
include(CMakePackageConfigHelpers)

set(SADDLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/saddlix)

set(saddlix_install_targets saddlix saddlix_static)
if(TARGET saddlix_cli)
  list(APPEND saddlix_install_targets saddlix_cli)
endif()

install(TARGETS ${saddlix_install_targets}
  EXPORT saddlixTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

install(FILES
    ${PROJECT_SOURCE_DIR}/include/saddlix.h
    ${PROJECT_BINARY_DIR}/include/saddlix_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The schema of the plan's JSON (saddlix_plan_json, --plan=json).
install(FILES ${PROJECT_SOURCE_DIR}/doc/plan.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/saddlix COMPONENT development)

if(TARGET saddlix_cli)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/saddlix.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  # Where bash-completion looks for a command's completion on first use.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/saddlix.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME saddlix COMPONENT runtime)
endif()

# The static library's objects are C++: a C program linking it statically
# needs the C++ runtime, which pkg-config --static and the CMake target say.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set_property(TARGET saddlix_static APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES $<$<LINK_LANGUAGE:C>:stdc++> $<$<LINK_LANGUAGE:C>:m>)
endif()

install(EXPORT saddlixTargets
  NAMESPACE saddlix::
  DESTINATION ${SADDLIX_CMAKE_DIR} COMPONENT development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/saddlixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/saddlixConfig.cmake
  INSTALL_DESTINATION ${SADDLIX_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/saddlixConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/saddlixConfig.cmake
    ${PROJECT_BINARY_DIR}/saddlixConfigVersion.cmake
  DESTINATION ${SADDLIX_CMAKE_DIR} COMPONENT development)

# The .pc file finds its prefix from its own place (${pcfiledir}), so the
# installed tree can be moved or unpacked anywhere.
file(RELATIVE_PATH SADDLIX_PC_TO_PREFIX
     ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SADDLIX_PC_TO_PREFIX "${SADDLIX_PC_TO_PREFIX}")
foreach(d INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${d}}")
    set(SADDLIX_PC_${d} "${CMAKE_INSTALL_${d}}")
  else()
    set(SADDLIX_PC_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/saddlix.pc.in ${PROJECT_BINARY_DIR}/saddlix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/saddlix.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The web page, when scripts/web has built it into web/dist/ (the ordinary
# build neither needs nor makes it): a static tree to serve as it is.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/dist/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/saddlix/web COMPONENT runtime OPTIONAL
        PATTERN screenshots EXCLUDE)
