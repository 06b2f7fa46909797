# Script behind the install_consumers test (see tests.cmake).
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "OUT;DIR" "COMMAND" ${ARGN})
  if(NOT R_DIR)
    set(R_DIR ${WORK_DIR})
  endif()
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${R_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${R_COMMAND}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  if(R_OUT)
    set(${R_OUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Consumers built under sanitizers must carry the same runtime as the library.
set(san_flags "")
if(SANITIZE)
  set(san_flags -fsanitize=${SANITIZE})
endif()

run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staged)
# Everything must work from wherever the tree ends up.
file(RENAME ${WORK_DIR}/staged ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

foreach(f
    ${INCLUDEDIR}/saddlix.h
    ${INCLUDEDIR}/saddlix_version.h
    ${LIBDIR}/libsaddlix.so
    ${LIBDIR}/libsaddlix.so.${VERSION_MAJOR}
    ${LIBDIR}/libsaddlix.so.${VERSION}
    ${LIBDIR}/libsaddlix.a
    ${LIBDIR}/pkgconfig/saddlix.pc
    ${LIBDIR}/cmake/saddlix/saddlixConfig.cmake
    ${LIBDIR}/cmake/saddlix/saddlixConfigVersion.cmake
    ${BINDIR}/saddlix
    ${MANDIR}/man1/saddlix.1
    ${DATADIR}/bash-completion/completions/saddlix
    ${DATADIR}/saddlix/plan.schema.json)
  expect_file(${prefix}/${f})
endforeach()
if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/libsaddlix.so OR NOT IS_SYMLINK ${prefix}/${LIBDIR}/libsaddlix.so.${VERSION_MAJOR})
  message(FATAL_ERROR "the shared library's SONAME links are missing")
endif()

# The installed command finds its library by itself.
run(COMMAND ${prefix}/${BINDIR}/saddlix --version OUT v)
if(NOT v STREQUAL "saddlix ${VERSION}\n")
  message(FATAL_ERROR "installed saddlix --version printed '${v}'")
endif()

# 1. pkg-config
find_program(PKG_CONFIG pkg-config REQUIRED)
run(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
            ${PKG_CONFIG} --cflags --libs saddlix OUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
            ${PKG_CONFIG} --modversion saddlix OUT pc_version)
if(NOT pc_version STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config reports version '${pc_version}'")
endif()
run(COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${san_flags} ${HOST_SOURCE} ${flags}
            -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/host_pkgconfig)

# 2. find_package, shared and static
run(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
            -DSADDLIX_WANT_VERSION=${VERSION} -DHOST_SOURCE=${HOST_SOURCE}
            "-DCMAKE_C_FLAGS=${san_flags}"
            "-DCMAKE_EXE_LINKER_FLAGS=${san_flags}")
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

set(first "")
foreach(host host_pkgconfig consumer/host_shared consumer/host_static)
  string(MAKE_C_IDENTIFIER ${host} name)
  set(out ${WORK_DIR}/${name}.pdf)
  run(COMMAND ${WORK_DIR}/${host} ${SAMPLE} ${out} OUT said)
  if(NOT said MATCHES ": 10 pages -> .*: 6 pages on 3 sheets \\(saddlix ${VERSION}\\)")
    message(FATAL_ERROR "${host} printed: ${said}")
  endif()
  run(COMMAND ${prefix}/${BINDIR}/saddlix --pages ${out} OUT pages)
  if(NOT pages STREQUAL "6\n")
    message(FATAL_ERROR "the booklet of ${host} has '${pages}' pages")
  endif()
  # Every host drives the same library: the booklets are the same bytes.
  if(first)
    run(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${out})
  else()
    set(first ${out})
  endif()
endforeach()
message(STATUS "pkg-config and find_package consumers made booklets")
