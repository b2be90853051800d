# Our own code's warnings, on the targets we write and no others: GoogleTest,
# CLI11 and the sources Qt generates into its own targets keep their authors'
# flags. Every library and program in this tree links it (privately):
#   target_link_libraries(corvane_disk PRIVATE corvane_warnings)
# and corvane_check_warnings() refuses to configure a tree where one does not.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)

# Called once every folder is added: a target of ours without the warnings
# would build quietly under CI's -Werror, so name it instead.
function(corvane_check_warnings)
  set(missing)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" ours)
    if(NOT ours)
      continue()  # GoogleTest's sources, added from /usr/src on Windows
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      # Object libraries here are Qt's, holding the resources it compiles, and
      # pugixml's source in the Windows tree.
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
        continue()
      endif()
      get_target_property(foreign ${target} CORVANE_FOREIGN)
      if(foreign)
        continue()  # another project's sources compiled in this tree
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(NOT "corvane_warnings" IN_LIST libs)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "These targets do not link corvane_warnings: ${names}")
  endif()
endfunction()
