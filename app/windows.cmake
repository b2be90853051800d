# corvane.exe as a Windows program: no console, the icon, the version and the
# manifest as resources, and Qt's DLLs and plugins beside it, as it ships.
set_target_properties(corvane PROPERTIES WIN32_EXECUTABLE ON)

enable_language(RC)
set(ico ${CORVANE_WIN_ICO})
add_dependencies(corvane corvane_ico)
configure_file(corvane.exe.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/corvane.exe.manifest @ONLY)
configure_file(corvane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/corvane.rc @ONLY)
target_sources(corvane PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/corvane.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/corvane.rc PROPERTIES
  OBJECT_DEPENDS "${ico};${CMAKE_CURRENT_BINARY_DIR}/corvane.exe.manifest")

# Beside the program, so that it runs from here as it runs installed.
set(deployed)
foreach(file ${CORVANE_QT_WIN_RUNTIME})
  if(file MATCHES "/")
    set(from ${CORVANE_QT_WIN}/plugins/${file})
  else()
    set(from ${CORVANE_QT_WIN}/bin/${file})
  endif()
  set(to ${CMAKE_CURRENT_BINARY_DIR}/${file})
  add_custom_command(OUTPUT ${to} COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to} DEPENDS ${from})
  list(APPEND deployed ${to})
endforeach()
add_custom_target(corvane_qt_runtime ALL DEPENDS ${deployed})
add_dependencies(corvane corvane_qt_runtime)
