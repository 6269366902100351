# One static library per subsystem folder (engine code, standard library only)
# and one per <subsystem>/ui folder (Qt Widgets), each linking the libraries
# that cmake/QwLayers.cmake lists for it. Sources are found by glob so a new
# class is a new file and nothing else. Files named main*.cpp are program
# entry points and stay out of the libraries.

# No precompiled headers: with GCC 12 a precompiled Qt Widgets or GoogleTest
# header is 90 to 230 MB, and loading it costs about what it saves in parsing
# (a clean test build measured the same CPU time with and without).

# Every library in layer order, for the programs on top (benchmarks).
set(QW_ENGINE_LIBS "")
set(QW_UI_LIBS "")
# Folders that have a line in cmake/QwLayers.cmake.
set(QW_LAYER_FOLDERS "")

# A target whose sources are compiled in batches of QW_UNITY_BATCH when
# QW_UNITY is on. Sources named together by qw_unity_apart go into different
# batches; a source with SKIP_UNITY_BUILD_INCLUSION (qw_unity_alone) is
# compiled on its own.
function(qw_unity target)
  if(NOT QW_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class with a member or base of an anonymous-namespace type
  # (a test fixture, say) in any file included by another, which every
  # source of a batch is.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(srcs ${target} SOURCES)
  set(kept "")
  set(free "")
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
      continue()
    endif()
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(apart ${src} QW_UNITY_APART)
    if(alone)
      continue()
    elseif(apart)
      list(APPEND kept ${src})
    else()
      list(APPEND free ${src})
    endif()
  endforeach()
  list(LENGTH kept nk)
  list(LENGTH free nf)
  math(EXPR batches "(${nk} + ${nf} + ${QW_UNITY_BATCH} - 1) / ${QW_UNITY_BATCH}")
  foreach(b RANGE ${batches})
    set(size_${b} 0)
    set(apart_${b} "")
  endforeach()
  # Sources kept apart first, each into the first batch with room that holds
  # none of the sets it belongs to; then the others into the smallest batch.
  foreach(src IN LISTS kept free)
    get_source_file_property(apart ${src} QW_UNITY_APART)
    if(NOT apart)
      set(apart "")
    endif()
    set(at -1)
    set(b 0)
    while(b LESS batches)
      set(fits FALSE)
      if(size_${b} LESS QW_UNITY_BATCH)
        set(fits TRUE)
        foreach(a IN LISTS apart)
          if(a IN_LIST apart_${b})
            set(fits FALSE)
          endif()
        endforeach()
      endif()
      if(fits AND (at EQUAL -1 OR (NOT apart AND size_${b} LESS size_${at})))
        set(at ${b})
      endif()
      math(EXPR b "${b} + 1")
    endwhile()
    if(at EQUAL -1)
      set(at ${batches})
      math(EXPR batches "${batches} + 1")
      set(size_${at} 0)
      set(apart_${at} "")
    endif()
    math(EXPR size_${at} "${size_${at}} + 1")
    list(APPEND apart_${at} ${apart})
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${target}_${at})
  endforeach()
endfunction()

# Sources (paths below the source folder) that define a file-local helper
# (anonymous namespace or static) of the same name: a unity build puts them
# in different batches. Call before the targets are made.
function(qw_unity_apart)
  get_property(n GLOBAL PROPERTY QW_UNITY_APART_SETS)
  if(n STREQUAL "")
    set(n 0)
  endif()
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY QW_UNITY_APART_SETS ${n})
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${f})
      message(FATAL_ERROR "qw_unity_apart: no file ${f}")
    endif()
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/${f} APPEND PROPERTY QW_UNITY_APART set${n})
  endforeach()
endfunction()

# Sources (paths below the source folder) that a unity build compiles on
# their own.
function(qw_unity_alone)
  foreach(f IN LISTS ARGN)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# A target compiled against Qt Widgets (see QW_WIDGETS_SANITIZE_TRIM).
function(qw_widgets_target target)
  if(QW_WIDGETS_SANITIZE_TRIM)
    target_compile_options(${target} PRIVATE ${QW_WIDGETS_SANITIZE_TRIM})
  endif()
endfunction()

# "display/ui" -> "qw_display_ui"
function(qw_target_name out folder)
  string(REPLACE "/" "_" name "qw_${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(qw_sources out dir)
  # Headers are listed too, so that AUTOMOC sees a Q_OBJECT header that is
  # added after its source file.
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
  list(FILTER srcs EXCLUDE REGEX "/main[^/]*\\.cpp$")
  set(${out} "${srcs}" PARENT_SCOPE)
endfunction()

# The headers of <folder> (files directly in it, no sub-folder), linked
# into a folder of their own under the build folder at the same path below
# it: ${out} is that folder. A target that has it on its include path sees
# "<folder>/X.h" and nothing else of the source tree, so a library with the
# folders of itself and of what it uses sees no header above it, and an
# include that runs up the layers fails to compile (scripts/check-layers.sh
# names the rule). Made again at each configure step; the header globs are
# CONFIGURE_DEPENDS, so a header added or removed is seen.
function(qw_header_root out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  set(${out} ${root} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY QW_HEADER_ROOTS)
  if(folder IN_LIST made)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QW_HEADER_ROOTS ${folder})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.h")
  foreach(h IN LISTS headers)
    get_filename_component(n ${h} NAME)
    file(CREATE_LINK ${h} ${root}/${folder}/${n} SYMBOLIC)
  endforeach()
endfunction()

# The folders <folder> uses through cmake/QwLayers.cmake, directly or not,
# itself included.
function(qw_layer_closure out folder)
  set(all ${folder})
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo f)
    get_property(uses GLOBAL PROPERTY QW_USES_${f})
    foreach(u IN LISTS uses)
      if(NOT u IN_LIST all)
        list(APPEND all ${u})
        list(APPEND todo ${u})
      endif()
    endforeach()
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# One line of cmake/QwLayers.cmake: the library of <folder>, linking the
# libraries of the folders it uses. A folder without sources makes none (a
# ui folder neither when the windows are not built).
function(qw_library folder)
  set(uses "${ARGN}")
  set_property(GLOBAL PROPERTY QW_USES_${folder} ${uses})
  list(APPEND QW_LAYER_FOLDERS ${folder})
  set(QW_LAYER_FOLDERS "${QW_LAYER_FOLDERS}" PARENT_SCOPE)
  set(ui FALSE)
  if(folder MATCHES "/ui$")
    set(ui TRUE)
    if(NOT Qt6_FOUND)
      return()
    endif()
  endif()
  qw_sources(srcs ${folder})
  if(NOT srcs)
    return()
  endif()
  qw_target_name(target ${folder})
  set(deps "")
  foreach(u IN LISTS uses)
    qw_target_name(t ${u})
    if(TARGET ${t})
      list(APPEND deps ${t})
    endif()
  endforeach()
  add_library(${target} STATIC ${srcs})
  # Its own headers; those of the folders it uses come with their libraries.
  qw_header_root(headers ${folder})
  target_include_directories(${target} PUBLIC ${headers} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${deps})
  qw_unity(${target})
  if(ui)
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::Gui Qt6::Core Qt6::Network)
    qw_widgets_target(${target})
    # A Q_OBJECT header added by a merge is otherwise not seen by an
    # existing build's moc step until the build folder is removed.
    set_property(TARGET ${target} PROPERTY AUTOGEN_TARGET_DEPENDS ${srcs})
    list(APPEND QW_UI_LIBS ${target})
    set(QW_UI_LIBS "${QW_UI_LIBS}" PARENT_SCOPE)
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    if(QW_FUZZ)
      # Built only when a fuzz target links it.
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    list(APPEND QW_ENGINE_LIBS ${target})
    set(QW_ENGINE_LIBS "${QW_ENGINE_LIBS}" PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure step when a subsystem folder has sources but no line
# in cmake/QwLayers.cmake: its files would silently stay out of the build.
function(qw_check_layer_folders)
  foreach(sub IN LISTS QW_SUBSYSTEMS)
    foreach(folder ${sub} ${sub}/ui)
      qw_sources(srcs ${folder})
      if(srcs AND NOT folder IN_LIST QW_LAYER_FOLDERS)
        message(FATAL_ERROR "${folder}/ has sources but no qw_library(${folder} ...) line in "
          "cmake/QwLayers.cmake; add one in layer order, naming the folders it uses.")
      endif()
    endforeach()
  endforeach()
endfunction()

# A program: <folder>/main.cpp linked with the library of <folder> and of
# any further folders named (the entry point sits above every layer). No
# entry point yet (or no window libraries), no program.
function(qw_program name folder)
  set(entry "${CMAKE_SOURCE_DIR}/${folder}/main.cpp")
  qw_target_name(lib ${folder})
  if(EXISTS "${entry}" AND TARGET ${lib})
    # Its other main*.cpp files (the parts above every layer) go with it.
    file(GLOB parts CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/main_*.cpp")
    add_executable(${name} ${entry} ${parts})
    target_link_libraries(${name} PRIVATE ${lib})
    qw_widgets_target(${name})
    foreach(more IN LISTS ARGN)
      qw_target_name(t ${more})
      if(TARGET ${t})
        target_link_libraries(${name} PRIVATE ${t})
      endif()
    endforeach()
  endif()
endfunction()

# The tests' and benchmarks' own support: scratch folders that remove
# themselves, generated recordings, the output folder (tests/support) and,
# with Qt, the offscreen and waiting helpers of the window tests
# (tests/support/ui). Made once, by the first qw_tests or qw_benchmarks.
function(qw_test_support)
  if(TARGET qw_test_support)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp" "${CMAKE_SOURCE_DIR}/tests/support/*.h")
  list(FILTER srcs EXCLUDE REGEX "/ui_main\\.cpp$")
  add_library(qw_test_support STATIC ${srcs})
  qw_header_root(headers tests/support)
  target_include_directories(qw_test_support PUBLIC ${headers} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(qw_test_support PUBLIC qw_formats qw_core)
  target_compile_definitions(qw_test_support PRIVATE QW_DEFAULT_OUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  set_target_properties(qw_test_support PROPERTIES AUTOMOC OFF)
  qw_unity(qw_test_support)
  if(Qt6_FOUND)
    file(GLOB uisrcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/ui/*.cpp" "${CMAKE_SOURCE_DIR}/tests/support/ui/*.h")
    add_library(qw_test_support_ui STATIC ${uisrcs})
    qw_header_root(headers tests/support/ui)
    target_include_directories(qw_test_support_ui PUBLIC ${headers})
    target_link_libraries(qw_test_support_ui PUBLIC qw_test_support Qt6::Widgets Qt6::Gui Qt6::Core)
    qw_widgets_target(qw_test_support_ui)
    qw_unity(qw_test_support_ui)
  endif()
endfunction()

# The tests of tests/<folder> as test_<folder>, linked with the library of
# <folder> (and so with what it uses) only. They see the headers of those
# libraries, of tests/support and of the test folders of what <folder> uses.
function(qw_tests folder)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT srcs OR (folder MATCHES "/ui$" AND NOT Qt6_FOUND))
    return()
  endif()
  qw_target_name(lib ${folder})
  string(REGEX REPLACE "^qw_" "test_" target ${lib})
  if(NOT TARGET ${lib})
    message(FATAL_ERROR "tests/${folder}/ has tests but ${folder}/ builds no library")
  endif()
  set(env "QW_OUT_DIR=${CMAKE_BINARY_DIR}/test-output")
  if(folder MATCHES "/ui$")
    add_executable(${target} ${srcs} $<TARGET_OBJECTS:qw_test_ui_main>)
    target_link_libraries(${target} PRIVATE qw_test_support_ui ${lib} Qt6::Widgets Qt6::Test GTest::gtest)
    qw_widgets_target(${target})
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
    qw_whole_run(${target} "${env}")
  else()
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE qw_test_support ${lib} GTest::gtest GTest::gtest_main)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  target_compile_definitions(${target} PRIVATE QW_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  qw_layer_closure(used ${folder})
  foreach(u IN LISTS used)
    qw_header_root(headers tests/${u})
    target_include_directories(${target} PRIVATE ${headers})
  endforeach()
  # In the Debug (test) build the tests' own sources are not optimised: the
  # optimiser spends far more on the expanded test macros than the tests
  # gain at run time (about 40% of their compile time). The libraries under
  # test keep the build type's flags, and the sanitizers stay on.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  qw_unity(${target})
  qw_discover_tests(${target} "${env}")
endfunction()

# The tests of a test program, listed by the program itself when ctest
# starts, each run with the environment env. A sanitized window test
# program takes seconds to list its tests on a busy machine (CMake's default
# bound of 5 s stopped a whole run on a loaded 8-core machine); the bound
# here is one a loaded two-core machine meets.
function(qw_discover_tests target env)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 PROPERTIES ENVIRONMENT "${env}")
endfunction()

# A window test program also runs whole, in one process, as a developer
# runs it from a debugger: a timer, a pending quit or a window that one test
# leaves behind then shows as a failure of a later test, which the runs of
# one test each never see. These are the longest tests: a high cost has a
# parallel ctest start them first, also when it has no timings yet.
function(qw_whole_run target env)
  add_test(NAME ${target}.whole COMMAND ${target})
  set_tests_properties(${target}.whole PROPERTIES ENVIRONMENT "${env}" LABELS whole COST 1000000)
endfunction()

function(qw_test_targets)
  qw_test_support()
  if(Qt6_FOUND)
    # The window tests' entry point, compiled once for all of them.
    add_library(qw_test_ui_main OBJECT ${CMAKE_SOURCE_DIR}/tests/support/ui_main.cpp)
    target_link_libraries(qw_test_ui_main PRIVATE qw_test_support_ui Qt6::Widgets GTest::gtest)
    qw_widgets_target(qw_test_ui_main)
    set_target_properties(qw_test_ui_main PROPERTIES AUTOMOC OFF)
  endif()
  foreach(folder IN LISTS QW_LAYER_FOLDERS)
    qw_tests(${folder})
  endforeach()
endfunction()

function(qw_benchmarks)
  qw_test_support()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_include_directories(bench_${n} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(bench_${n} PRIVATE qw_test_support ${QW_UI_LIBS} ${QW_ENGINE_LIBS} benchmark::benchmark benchmark::benchmark_main)
    if(TARGET qw_test_support_ui)
      target_link_libraries(bench_${n} PRIVATE qw_test_support_ui)
    endif()
  endforeach()
  # Whole-process programs that bench.sh times against `cat` of the same files.
  file(GLOB tools CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/tools/*.cpp")
  foreach(src IN LISTS tools)
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE ${QW_ENGINE_LIBS})
    set_target_properties(${n} PROPERTIES AUTOMOC OFF)
  endforeach()
endfunction()
