# Every fuzzing seed and crash reproducer, replayed without libFuzzer.
include(${PROJECT_SOURCE_DIR}/fuzz/replay.cmake)
