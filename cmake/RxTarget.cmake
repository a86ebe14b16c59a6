# Common settings for every target of the project: warnings and the GBK
# literal charset (narrow string literals are GBK bytes, sources are UTF-8).
# GB18030 is named because libstdc++'s C++20 <chrono> holds a literal "µs"
# that plain GBK cannot encode; for every GBK character GB18030 gives the
# same two bytes, so the system's texts are GBK as designed.
set(RX_EXEC_CHARSET GB18030 CACHE STRING "Execution charset of narrow literals")
function(rx_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -finput-charset=UTF-8
                         -fexec-charset=${RX_EXEC_CHARSET})
  # GCC 12 reports std::string concatenation as overlapping memcpy when it
  # inlines it at -O2 (a known false positive, fixed in GCC 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()

# Static library from every source in the calling folder.
function(rx_glob_sources out)
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One gtest binary per test folder; each test is registered with ctest.
# OWN_MAIN: the folder brings its own main() (e.g. one that makes a
# QApplication) instead of gtest's.
function(rx_add_test_binary name)
  cmake_parse_arguments(T "OWN_MAIN" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_srcs})
  rx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE rx_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
