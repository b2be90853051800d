# How a test program is declared. Both link the WAV byte builder and our
# warnings; the fuller options are the ones CMake's own commands take.

# corvane_gtest(<target> SOURCES files... [LIBRARIES targets...] [DEFINES defs...]
#               [PROPERTIES prop value...])
# A GoogleTest program whose cases ctest lists one by one (asked at build time,
# so on Linux only: the Windows suites are whole programs run under wine).
function(corvane_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;DEFINES;PROPERTIES")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} corvane_test_support corvane_warnings
                        GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINES})
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# corvane_qt_test(<target> TEST <name> SOURCES files... [LIBRARIES targets...]
#                 [DEFINES defs...] [WINDOW])
# A Qt Test program (the caller finds Qt6's Test first), one ctest entry, on
# the offscreen platform (a 1920×1080 screen). Under wine it waits for the prefix, and with WINDOW
# (it shows widgets) for the CJK fonts too.
function(corvane_qt_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW" "TEST" "SOURCES;LIBRARIES;DEFINES")
  if(NOT arg_TEST)
    message(FATAL_ERROR "corvane_qt_test(${target}): TEST names the ctest entry")
  endif()
  add_executable(${target} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} corvane_test_support corvane_warnings Qt6::Test)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINES})
  if(arg_WINDOW)
    # Under wine the platform is named on the command line (cmake/windows.cmake).
    add_test(NAME ${arg_TEST} COMMAND ${target} ${CORVANE_QT_TEST_ARGS})
  else()
    add_test(NAME ${arg_TEST} COMMAND ${target})
  endif()
  # A desktop's screen: the window sizes itself to fit the one it opens on.
  set_tests_properties(${arg_TEST} PROPERTIES ENVIRONMENT
                       "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screens/desktop.json")
  if(WIN32)
    set(fixtures wine)
    if(arg_WINDOW)
      list(APPEND fixtures wine_gui)
    endif()
    set_tests_properties(${arg_TEST} PROPERTIES LABELS windows FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()
