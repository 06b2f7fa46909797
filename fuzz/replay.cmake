# Replays the seeds and every saved crash reproducer through each harness as
# an ordinary test program (any compiler, the build's own sanitizers).
# Included from the test tree.
set(_sx_fuzz ${PROJECT_SOURCE_DIR}/fuzz)
find_package(ZLIB)
foreach(h booklet inflate deflate content page_tree generated plan placement)
  add_executable(replay_${h} ${_sx_fuzz}/fuzz_${h}.cpp ${_sx_fuzz}/fuzz_check.cpp ${_sx_fuzz}/replay_main.cpp)
  if(h STREQUAL "generated")
    target_sources(replay_${h} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/hardening_inputs.cpp)
    target_include_directories(replay_${h} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  if(h STREQUAL "plan")
    target_sources(replay_${h} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fold_model.cpp)
    target_include_directories(replay_${h} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  target_compile_options(replay_${h} PRIVATE ${SADDLIX_WARNINGS})
  target_link_libraries(replay_${h} PRIVATE saddlix_internal)
  if(ZLIB_FOUND)
    target_link_libraries(replay_${h} PRIVATE ZLIB::ZLIB)
    target_compile_definitions(replay_${h} PRIVATE SADDLIX_HAVE_ZLIB=1)
  endif()
  add_test(NAME fuzz_replay_${h}
           COMMAND replay_${h} ${_sx_fuzz}/regressions/${h} ${_sx_fuzz}/corpus/${h})
endforeach()
