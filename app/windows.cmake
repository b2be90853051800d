# corvane.exe as a Windows program: no console, the icon, the version and the
# manifest as resources, and Qt's DLLs and plugins beside it, as it ships.
set_target_properties(corvane PROPERTIES WIN32_EXECUTABLE ON)

find_program(MAGICK_CONVERT convert REQUIRED)
set(win_icon_dir ${PROJECT_BINARY_DIR}/ui/icons)
set(win_icon_pngs)
foreach(size ${CORVANE_WIN_ICON_SIZES})
  list(APPEND win_icon_pngs ${win_icon_dir}/corvane-${size}.png)
endforeach()
set(ico ${CMAKE_CURRENT_BINARY_DIR}/corvane.ico)
add_custom_command(OUTPUT ${ico} COMMAND ${MAGICK_CONVERT} ${win_icon_pngs} ${ico}
                   DEPENDS ${win_icon_pngs} COMMENT "Making corvane.ico, 16 to 256 px")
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
