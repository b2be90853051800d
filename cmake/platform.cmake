# The one way to take a platform's own file: both are named where the target
# is declared, and the build takes the one for the system it builds for.
#   corvane_platform_sources(corvane_cli POSIX console_posix.cpp WINDOWS console_win.cpp)
function(corvane_platform_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "POSIX;WINDOWS")
  if(arg_UNPARSED_ARGUMENTS OR NOT (arg_POSIX OR arg_WINDOWS))
    message(FATAL_ERROR "corvane_platform_sources(${target} POSIX files... WINDOWS files...)")
  endif()
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WINDOWS})
  else()
    target_sources(${target} PRIVATE ${arg_POSIX})
  endif()
endfunction()
