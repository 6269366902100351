# One libFuzzer executable per fuzz/fuzz_*.cpp, linked with the engine
# libraries (built with -fsanitize=fuzzer-no-link,address,undefined by the
# top-level QW_FUZZ options). Each target is also a ctest test that runs it
# over its seed corpus in fuzz/corpus/<target>/ plus a fixed number of
# mutated inputs (QW_FUZZ_RUNS), in a scratch folder the test removes.

# The highest engine library the targets need (it links those below it);
# the libraries above it are not built.
set(QW_FUZZ_LIBS qw_filtering qw_positions qw_cardreader qw_tools qw_zca qw_app qw_devices)
set(QW_FUZZ_RUNS 2000 CACHE STRING "Mutated inputs each fuzz target runs in its ctest test")

file(GLOB _fuzz_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp")
foreach(src IN LISTS _fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${QW_FUZZ_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-target.sh $<TARGET_FILE:${name}> ${src}
      ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${CMAKE_BINARY_DIR}/test-scratch/${name}
      ${CMAKE_BINARY_DIR}/artifacts -runs=${QW_FUZZ_RUNS})
endforeach()

# Writes the seed corpora with our own writers (run by hand; see fuzz.sh).
add_executable(fuzz_make_seeds EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/CardImage.cpp)
target_include_directories(fuzz_make_seeds PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fuzz_make_seeds PRIVATE ${QW_FUZZ_LIBS})
target_link_options(fuzz_make_seeds PRIVATE -fsanitize=address,undefined)
