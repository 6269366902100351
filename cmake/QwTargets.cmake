# One static library per subsystem folder (engine code, standard library only)
# and one per <subsystem>/ui folder (Qt Widgets). Sources are found by glob so
# a new class is a new file and nothing else. Files named main*.cpp are
# program entry points and stay out of the libraries.

set(QW_ENGINE_LIBS "")
set(QW_UI_LIBS "")

function(qw_sources out dir)
  # Headers are listed too, so that AUTOMOC sees a Q_OBJECT header that is
  # added after its source file.
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
  list(FILTER srcs EXCLUDE REGEX "/main[^/]*\\.cpp$")
  set(${out} "${srcs}" PARENT_SCOPE)
endfunction()

macro(qw_subsystem sub)
  qw_sources(_engine ${sub})
  if(_engine)
    add_library(qw_${sub} STATIC ${_engine})
    target_include_directories(qw_${sub} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(qw_${sub} PUBLIC ${QW_ENGINE_LIBS})
    set_target_properties(qw_${sub} PROPERTIES AUTOMOC OFF)
    list(APPEND QW_ENGINE_LIBS qw_${sub})
  endif()
  if(Qt6_FOUND)
    qw_sources(_ui ${sub}/ui)
    if(_ui)
      add_library(qw_${sub}_ui STATIC ${_ui})
      target_include_directories(qw_${sub}_ui PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
      target_link_libraries(qw_${sub}_ui PUBLIC ${QW_UI_LIBS} ${QW_ENGINE_LIBS}
        Qt6::Widgets Qt6::Gui Qt6::Core Qt6::Network)
      # A Q_OBJECT header added by a merge is otherwise not seen by an
      # existing build's moc step until the build folder is removed.
      set_property(TARGET qw_${sub}_ui PROPERTY AUTOGEN_TARGET_DEPENDS ${_ui})
      list(APPEND QW_UI_LIBS qw_${sub}_ui)
    endif()
  endif()
endmacro()

function(qw_program name sub)
  set(entry "${CMAKE_SOURCE_DIR}/${sub}/ui/main.cpp")
  if(Qt6_FOUND AND EXISTS "${entry}")
    add_executable(${name} ${entry})
    target_link_libraries(${name} PRIVATE ${QW_UI_LIBS} ${QW_ENGINE_LIBS})
  endif()
endfunction()

function(qw_tests sub)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${sub}/*.cpp")
  if(srcs)
    add_executable(test_${sub} ${srcs})
    target_link_libraries(test_${sub} PRIVATE ${QW_ENGINE_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_${sub} PRIVATE QW_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
    set_target_properties(test_${sub} PROPERTIES AUTOMOC OFF)
    gtest_discover_tests(test_${sub} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QW_OUT_DIR=${CMAKE_BINARY_DIR}/test-output")
  endif()
  if(Qt6_FOUND)
    file(GLOB uisrcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${sub}/ui/*.cpp")
    if(uisrcs)
      add_executable(test_${sub}_ui ${uisrcs} ${CMAKE_SOURCE_DIR}/tests/support/ui_main.cpp)
      target_link_libraries(test_${sub}_ui PRIVATE ${QW_UI_LIBS} ${QW_ENGINE_LIBS}
        Qt6::Widgets Qt6::Test GTest::gtest)
      target_compile_definitions(test_${sub}_ui PRIVATE QW_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
      gtest_discover_tests(test_${sub}_ui DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QW_OUT_DIR=${CMAKE_BINARY_DIR}/test-output;QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()

function(qw_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_link_libraries(bench_${n} PRIVATE ${QW_UI_LIBS} ${QW_ENGINE_LIBS} benchmark::benchmark benchmark::benchmark_main)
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
