# Runs one case of the saddlix command in a fresh directory of its own and
# checks what it did (see tests.cmake for the cases).
#   SADDLIX  the command            SAMPLE  examples/sample.pdf
#   WORK     the case's directory   ARGS    the arguments, "|"-separated
#   RC       expected exit status
#   STDOUT, STDERR  regular expressions for the whole of each stream
#   SETUP, AFTER    "|"-separated steps before the run and checks after it
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/pdf_fixture.cmake)

function(fail)
  string(JOIN "" msg ${ARGN})
  message(FATAL_ERROR "${msg}")
endfunction()

function(steps out text)
  string(REPLACE "@SAMPLE@" "${SAMPLE}" text "${text}")
  string(REPLACE "@CORPUS@" "${CORPUS}" text "${text}")
  string(REPLACE "|" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(run_saddlix out_var)
  execute_process(COMMAND ${SADDLIX} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " shown ${ARGN})
    fail("saddlix ${shown} failed (${rc}): ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

steps(setup "${SETUP}")
foreach(step IN LISTS setup)
  separate_arguments(s UNIX_COMMAND "${step}")
  list(POP_FRONT s verb)
  if(verb STREQUAL "copy")        # copy SRC DST
    list(GET s 0 src)
    list(GET s 1 dst)
    file(COPY_FILE ${src} ${WORK}/${dst})
  elseif(verb STREQUAL "text")    # text DST WORD: a file holding WORD
    list(GET s 0 dst)
    list(GET s 1 word)
    file(WRITE ${WORK}/${dst} "${word}")
  elseif(verb STREQUAL "pdf")     # pdf DST WIDTH HEIGHT PAGES [encrypt]
    write_pdf_fixture(${WORK}/${s})
  elseif(verb STREQUAL "cut")     # cut SRC DST PERCENT: the first PERCENT % of SRC's bytes
    list(GET s 0 src)
    list(GET s 1 dst)
    list(GET s 2 percent)
    file(SIZE ${src} size)
    math(EXPR keep "${size} * ${percent} / 100")
    execute_process(COMMAND head -c ${keep} ${src} OUTPUT_FILE ${WORK}/${dst} RESULT_VARIABLE hrc)
    if(NOT hrc EQUAL 0)
      fail("cannot cut ${src}")
    endif()
  elseif(verb STREQUAL "link")    # link EXISTING NEW: a hard link
    list(GET s 0 src)
    list(GET s 1 dst)
    file(CREATE_LINK ${WORK}/${src} ${WORK}/${dst})
  elseif(verb STREQUAL "stdin")   # stdin FILE: the run reads FILE as its standard input
    list(GET s 0 f)
    set(stdin_file INPUT_FILE ${WORK}/${f})
  elseif(verb STREQUAL "dir")     # dir NAME: an empty directory
    list(GET s 0 dst)
    file(MAKE_DIRECTORY ${WORK}/${dst})
  else()
    fail("unknown setup step '${step}'")
  endif()
endforeach()

steps(args "${ARGS}")
execute_process(COMMAND ${SADDLIX} ${args} WORKING_DIRECTORY ${WORK} ${stdin_file}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE ";" " " shown "${args}")
if(NOT rc STREQUAL RC)
  fail("saddlix ${shown}: exit status ${rc}, expected ${RC}\nstdout: ${out}\nstderr: ${err}")
endif()
foreach(stream STDOUT STDERR)
  if(stream STREQUAL "STDOUT")
    set(got "${out}")
  else()
    set(got "${err}")
  endif()
  if(NOT got MATCHES "^${${stream}}$")
    fail("saddlix ${shown}: ${stream} does not match\n  expected: ${${stream}}\n  got:      ${got}")
  endif()
endforeach()

steps(after "${AFTER}")
foreach(step IN LISTS after)
  separate_arguments(s UNIX_COMMAND "${step}")
  list(POP_FRONT s verb)
  if(verb STREQUAL "absent")       # absent FILE
    if(EXISTS ${WORK}/${s})
      fail("${s} exists")
    endif()
  elseif(verb STREQUAL "files")    # files NAME...: exactly these are left
    file(GLOB left RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
    list(SORT left)
    list(SORT s)
    if(NOT left STREQUAL s)
      fail("files left: '${left}', expected '${s}'")
    endif()
  elseif(verb STREQUAL "header")   # header FILE TEXT: the file begins with TEXT
    list(GET s 0 f)
    list(GET s 1 word)
    string(LENGTH "${word}" n)
    file(READ ${WORK}/${f} got LIMIT ${n})
    # LIMIT may read a byte more than asked.
    string(SUBSTRING "${got}" 0 ${n} got)
    if(NOT got STREQUAL word)
      fail("${f} begins with '${got}', not '${word}'")
    endif()
  elseif(verb STREQUAL "holds")    # holds FILE WORD
    list(GET s 0 f)
    list(GET s 1 word)
    file(READ ${WORK}/${f} got)
    if(NOT got STREQUAL word)
      fail("${f} was changed")
    endif()
  elseif(verb STREQUAL "same")     # same FILE REFERENCE
    list(GET s 0 f)
    list(GET s 1 ref)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${f} ${ref} RESULT_VARIABLE diff)
    if(NOT diff EQUAL 0)
      fail("${f} differs from ${ref}")
    endif()
  elseif(verb STREQUAL "pages")    # pages FILE N, as the command reports it
    list(GET s 0 f)
    list(GET s 1 n)
    run_saddlix(got --pages -- ${f})
    if(NOT got STREQUAL "${n}\n")
      fail("${f} has ${got} pages, expected ${n}")
    endif()
  elseif(verb STREQUAL "size")     # size FILE W H: every page, by pdfinfo
    list(GET s 0 f)
    list(GET s 1 w)
    list(GET s 2 h)
    find_program(PDFINFO pdfinfo REQUIRED)
    execute_process(COMMAND ${PDFINFO} -f 1 -l 1000 ${WORK}/${f} OUTPUT_VARIABLE info RESULT_VARIABLE prc)
    string(REGEX MATCHALL "Page +[0-9]+ size: +[0-9.]+ x [0-9.]+" sizes "${info}")
    if(NOT prc EQUAL 0 OR NOT sizes)
      fail("pdfinfo cannot read ${f}")
    endif()
    foreach(line IN LISTS sizes)
      if(NOT line MATCHES "size: +${w} x ${h}$")
        fail("${f}: ${line}, expected ${w} x ${h}")
      endif()
    endforeach()
  elseif(verb STREQUAL "qpdf")     # qpdf FILE: a structurally sound PDF
    find_program(QPDF qpdf REQUIRED)
    execute_process(COMMAND ${QPDF} --check ${WORK}/${s} RESULT_VARIABLE qrc OUTPUT_VARIABLE qout ERROR_VARIABLE qerr)
    if(NOT qrc EQUAL 0)
      fail("qpdf --check ${s} failed:\n${qout}${qerr}")
    endif()
  else()
    fail("unknown check '${step}'")
  endif()
endforeach()
