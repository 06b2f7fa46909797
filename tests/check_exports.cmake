# Fails unless the shared library's defined, exported functions are exactly
# those of the public header.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\n]+" lines "${out}")
set(found "")
foreach(l ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${l}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(want saddlix_cleanup saddlix_create saddlix_create_report saddlix_create_sized saddlix_create_with saddlix_init
         saddlix_last_error saddlix_options_free saddlix_options_new saddlix_options_set saddlix_page_count saddlix_page_count_with
         saddlix_plan_json saddlix_plan_text saddlix_test_sheet)
if(NOT found STREQUAL want)
  message(FATAL_ERROR "exported functions: ${found}\nexpected: ${want}")
endif()
message(STATUS "exports: ${found}")
