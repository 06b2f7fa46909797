# The option table of the web page is made from the library's and the
# command's sources (web/tools/vocabulary.py); this checks it against the
# command, so that a new option, or a table the generator no longer reads,
# is seen by the ordinary suite. The page itself is tested by scripts/web test.
if(NOT TARGET saddlix_cli)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "web vocabulary test skipped: no Python")
  return()
endif()
add_test(NAME web_vocabulary
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_vocabulary.py
                 ${PROJECT_SOURCE_DIR} $<TARGET_FILE:saddlix_cli> ${CMAKE_CURRENT_BINARY_DIR})
