# The command's bash completion offers the right words for a table of
# command lines (options, option values, file names with PDF files first).
find_program(SADDLIX_BASH bash)
if(SADDLIX_BASH)
  add_test(NAME bash_completion
    COMMAND ${SADDLIX_BASH} ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh
            ${PROJECT_SOURCE_DIR}/tools/completion/saddlix.bash
            ${CMAKE_CURRENT_BINARY_DIR}/completion_scratch)
else()
  message(STATUS "bash completion test skipped: bash not found")
endif()
