# libFuzzer targets (fuzz/*.cpp but the soak) and the soak, for a build
# configured with -DKORVA_FUZZ=ON and clang: the whole program is then
# compiled with the fuzzer's coverage and AddressSanitizer and
# UndefinedBehaviorSanitizer (see the top-level CMakeLists.txt).
# `cmake --build DIR --target korva_fuzzers` builds them all.
add_custom_target(korva_fuzzers)
file(GLOB_RECURSE KORVA_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
foreach(source ${KORVA_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  if(name STREQUAL "soak")
    add_executable(korva_soak ${source})
    target_link_libraries(korva_soak PRIVATE korva_core)
    add_dependencies(korva_fuzzers korva_soak)
  else()
    add_executable(korva_fuzz_${name} ${source})
    target_link_libraries(korva_fuzz_${name} PRIVATE korva_cli korva_headless)
    target_link_options(korva_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(korva_fuzzers korva_fuzz_${name})
  endif()
endforeach()
