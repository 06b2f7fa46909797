# Booklets of every corpus document (tests/corpus, see its manifest.tsv),
# judged by readers that are not ours: qpdf --check, pdfinfo, pdftoppm and
# pdftotext. A second test proves that every one of those checks fails when
# its expectation is wrong. The checker needs only Python's standard library.
find_package(Python3 COMPONENTS Interpreter)
find_program(SADDLIX_QPDF qpdf)
find_program(SADDLIX_PDFINFO pdfinfo)
find_program(SADDLIX_PDFTOPPM pdftoppm)
find_program(SADDLIX_PDFTOTEXT pdftotext)
if(NOT Python3_Interpreter_FOUND OR NOT SADDLIX_QPDF OR NOT SADDLIX_PDFINFO
   OR NOT SADDLIX_PDFTOPPM OR NOT SADDLIX_PDFTOTEXT)
  message(STATUS "end-to-end tests skipped: they need python3, qpdf and poppler-utils (scripts/deps)")
  return()
endif()

set(e2e_runner)
if(TARGET saddlix_cli)
  list(APPEND e2e_runner --cli $<TARGET_FILE:saddlix_cli>)
endif()
# A sanitized shared library cannot be loaded into an uninstrumented Python;
# there the command alone makes the booklets.
if(NOT SADDLIX_SANITIZE)
  list(APPEND e2e_runner --lib $<TARGET_FILE:saddlix>)
endif()
if(NOT e2e_runner)
  return()
endif()

set(e2e_check ${CMAKE_CURRENT_LIST_DIR}/check_booklets.py
    --corpus ${PROJECT_SOURCE_DIR}/tests/corpus ${e2e_runner} --jobs 8
    --known-faults ${CMAKE_CURRENT_LIST_DIR}/known_faults.tsv
    # Packed booklets are read by pdf.js too once the page's npm packages
    # are installed (scripts/web); the check passes it by until then.
    --pdfjs ${PROJECT_SOURCE_DIR}/web/node_modules/pdfjs-dist/legacy/build/pdf.mjs)
add_test(NAME e2e_corpus
         COMMAND Python3::Interpreter ${e2e_check} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/corpus)
add_test(NAME e2e_options
         COMMAND Python3::Interpreter ${e2e_check} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/options --options)
add_test(NAME e2e_self_test
         COMMAND Python3::Interpreter ${e2e_check} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/self-test --self-test)
set_tests_properties(e2e_corpus PROPERTIES TIMEOUT 300 PROCESSORS 8)
set_tests_properties(e2e_self_test PROPERTIES TIMEOUT 300)
set_tests_properties(e2e_options PROPERTIES TIMEOUT 300 PROCESSORS 8)

# Booklets for the print shop (check_print.py): page boxes, judged the same
# way. The checker reads the sources' boxes with pikepdf, so it runs under
# the interpreter that has it: the system one first, as for the Python
# package's tests.
set(saddlix_print_python "")
foreach(py /usr/bin/python3 ${Python3_EXECUTABLE})
  if(EXISTS ${py})
    execute_process(COMMAND ${py} -c "import pikepdf" RESULT_VARIABLE saddlix_no_pikepdf OUTPUT_QUIET ERROR_QUIET)
    if(saddlix_no_pikepdf EQUAL 0)
      set(saddlix_print_python ${py})
      break()
    endif()
  endif()
endforeach()
set(e2e_print ${CMAKE_CURRENT_LIST_DIR}/check_print.py --corpus ${PROJECT_SOURCE_DIR}/tests/corpus ${e2e_runner}
    --jobs 8)
if(saddlix_print_python)
  add_test(NAME e2e_print COMMAND ${saddlix_print_python} ${e2e_print} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/print)
  add_test(NAME e2e_print_self_test
           COMMAND ${saddlix_print_python} ${e2e_print} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/print-self-test
                   --self-test)
  set_tests_properties(e2e_print PROPERTIES TIMEOUT 300 PROCESSORS 8)
  set_tests_properties(e2e_print_self_test PROPERTIES TIMEOUT 300)
else()
  # Not a silent skip: the missing package fails the suite.
  add_test(NAME e2e_print COMMAND ${CMAKE_COMMAND} -E false)
  message(WARNING "e2e_print fails: no python3 with pikepdf (scripts/deps installs python3-pikepdf)")
endif()

# What is printed before the real run (the duplex test sheet), rendered and
# measured; the command makes it.
if(TARGET saddlix_cli)
  add_test(NAME e2e_test_sheet
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_proofs.py --cli $<TARGET_FILE:saddlix_cli>
                   --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/proofs test-sheet)
  set_tests_properties(e2e_test_sheet PROPERTIES TIMEOUT 300)
endif()

# The plan against the booklet over the options cases; the checker reads
# the booklet with pikepdf and validates the JSON with jsonschema, under
# the interpreter that has both.
set(saddlix_plan_python "")
foreach(py /usr/bin/python3 ${Python3_EXECUTABLE})
  if(EXISTS ${py})
    execute_process(COMMAND ${py} -c "import pikepdf, jsonschema" RESULT_VARIABLE saddlix_no_plan_modules
                    OUTPUT_QUIET ERROR_QUIET)
    if(saddlix_no_plan_modules EQUAL 0)
      set(saddlix_plan_python ${py})
      break()
    endif()
  endif()
endforeach()
if(TARGET saddlix_cli AND saddlix_plan_python)
  add_test(NAME e2e_plan
           COMMAND ${saddlix_plan_python} ${CMAKE_CURRENT_LIST_DIR}/check_proofs.py --cli $<TARGET_FILE:saddlix_cli>
                   --corpus ${PROJECT_SOURCE_DIR}/tests/corpus --schema ${PROJECT_SOURCE_DIR}/doc/plan.schema.json
                   --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/plan plan)
  set_tests_properties(e2e_plan PROPERTIES TIMEOUT 300)
  # The dummy read by pdftotext, cell by cell, against the plan.
  add_test(NAME e2e_dummy
           COMMAND ${saddlix_plan_python} ${CMAKE_CURRENT_LIST_DIR}/check_proofs.py --cli $<TARGET_FILE:saddlix_cli>
                   --corpus ${PROJECT_SOURCE_DIR}/tests/corpus --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/dummy dummy)
  set_tests_properties(e2e_dummy PROPERTIES TIMEOUT 300)
elseif(TARGET saddlix_cli)
  # Not a silent skip: the missing packages fail the suite.
  add_test(NAME e2e_plan COMMAND ${CMAKE_COMMAND} -E false)
  message(WARNING "e2e_plan fails: no python3 with pikepdf and jsonschema (scripts/deps installs them)")
endif()

# Booklets folded more than once and sheets cut from one press sheet
# (check_folds.py): every cell rendered against the page that the checker's
# own folding puts there, turned where the folding turns it.
set(e2e_folds Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_folds.py
    --corpus ${PROJECT_SOURCE_DIR}/tests/corpus ${e2e_runner} --jobs 8)
add_test(NAME e2e_folds COMMAND ${e2e_folds} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/folds)
add_test(NAME e2e_folds_self_test COMMAND ${e2e_folds} --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/folds-self-test --self-test)
set_tests_properties(e2e_folds PROPERTIES TIMEOUT 300 PROCESSORS 8)
set_tests_properties(e2e_folds_self_test PROPERTIES TIMEOUT 300)
