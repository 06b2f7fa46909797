# The Python package (python/): its pytest suite against the library and the
# command of this build, and, as a case of its own because it builds the
# library once more, the wheel built offline and installed into a fresh
# virtual environment.
if(NOT TARGET saddlix_cli)
  message(STATUS "python tests skipped: they compare the package with the saddlix command (SADDLIX_BUILD_TOOLS)")
  return()
endif()
# A sanitized shared library cannot be loaded into an uninstrumented Python;
# the normal build runs these tests.
if(SADDLIX_SANITIZE)
  message(STATUS "python tests skipped in the sanitized build")
  return()
endif()

# The interpreter that has the distribution's packages (pytest, pikepdf, mypy,
# build, venv): the system one first, since a python3 earlier on PATH (pyenv,
# a virtual environment) usually lacks them.
find_package(Python3 COMPONENTS Interpreter)
set(saddlix_python_candidates /usr/bin/python3)
if(Python3_Interpreter_FOUND)
  list(APPEND saddlix_python_candidates ${Python3_EXECUTABLE})
endif()
set(SADDLIX_PYTHON "")
foreach(py ${saddlix_python_candidates})
  if(EXISTS ${py})
    execute_process(COMMAND ${py} -c "import pytest, pikepdf, build, venv, setuptools, wheel, mypy"
                    RESULT_VARIABLE saddlix_python_missing OUTPUT_QUIET ERROR_QUIET)
    if(saddlix_python_missing EQUAL 0)
      set(SADDLIX_PYTHON ${py})
      break()
    endif()
  endif()
endforeach()

if(NOT SADDLIX_PYTHON)
  # Not a silent skip: the suite must run, so the missing packages fail it.
  foreach(name python_package python_wheel)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
             "no python3 with pytest, pikepdf, build, venv, setuptools, wheel and mypy: run scripts/deps")
    set_tests_properties(${name} PROPERTIES WILL_FAIL ON)
  endforeach()
  return()
endif()

set(saddlix_pytest ${SADDLIX_PYTHON} -m pytest -p no:cacheprovider -q -rs)
set(saddlix_python_env
  SADDLIX_LIBRARY=$<TARGET_FILE:saddlix>
  SADDLIX_COMMAND=$<TARGET_FILE:saddlix_cli>
  PYTHONDONTWRITEBYTECODE=1)
add_test(NAME python_package
  COMMAND ${saddlix_pytest} --basetemp=${CMAKE_CURRENT_BINARY_DIR}/python-package
          --ignore=${PROJECT_SOURCE_DIR}/python/tests/test_wheel.py ${PROJECT_SOURCE_DIR}/python/tests)
add_test(NAME python_wheel
  COMMAND ${saddlix_pytest} --basetemp=${CMAKE_CURRENT_BINARY_DIR}/python-wheel
          ${PROJECT_SOURCE_DIR}/python/tests/test_wheel.py)
set_tests_properties(python_package python_wheel PROPERTIES ENVIRONMENT "${saddlix_python_env}")
set_tests_properties(python_package PROPERTIES TIMEOUT 300)
set_tests_properties(python_wheel PROPERTIES TIMEOUT 600 PROCESSORS 4)
