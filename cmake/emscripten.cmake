# Toolchain of the WebAssembly build, with Debian's emscripten package:
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# (scripts/web does this and more). It hands over to the toolchain file
# that emscripten ships, found where the package put it or through em-config.
find_program(SADDLIX_EM_CONFIG em-config)
set(saddlix_em_root /usr/share/emscripten)
if(SADDLIX_EM_CONFIG)
  execute_process(COMMAND ${SADDLIX_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE saddlix_em_root_found
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE saddlix_em_rc)
  if(saddlix_em_rc EQUAL 0 AND EXISTS "${saddlix_em_root_found}/cmake/Modules/Platform/Emscripten.cmake")
    set(saddlix_em_root "${saddlix_em_root_found}")
  endif()
endif()
if(NOT EXISTS "${saddlix_em_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "emscripten not found (apt-get install emscripten)")
endif()
include("${saddlix_em_root}/cmake/Modules/Platform/Emscripten.cmake")
