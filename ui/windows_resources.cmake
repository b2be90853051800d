# On Windows: the icon from the PNGs the Linux build draws from the same SVG
# (Qt Svg is not built for Windows), and Qt's own Chinese texts built in,
# since no system Qt lies beside the program.
set(win_icon_dir ${PROJECT_BINARY_DIR}/ui/icons)
set(win_icon_pngs)
foreach(size ${CORVANE_WIN_ICON_SIZES})
  set(from ${CORVANE_LINUX_BUILD}/ui/hicolor/${size}x${size}/apps/corvane.png)
  set(png ${win_icon_dir}/corvane-${size}.png)
  add_custom_command(OUTPUT ${png} COMMAND ${CMAKE_COMMAND} -E copy ${from} ${png} DEPENDS ${from}
                     COMMENT "Taking the ${size} px icon from the Linux build")
  list(APPEND win_icon_pngs ${png})
endforeach()
# corvane.exe's own icon, for Explorer and the taskbar.
find_program(MAGICK_CONVERT convert REQUIRED)
add_custom_command(OUTPUT ${CORVANE_WIN_ICO} COMMAND ${MAGICK_CONVERT} ${win_icon_pngs} ${CORVANE_WIN_ICO}
                   DEPENDS ${win_icon_pngs} COMMENT "Making corvane.ico, 16 to 256 px")
add_custom_target(corvane_ico DEPENDS ${CORVANE_WIN_ICO})
qt_add_resources(corvane_ui corvane_icon_pngs PREFIX /corvane BASE ${win_icon_dir} FILES ${win_icon_pngs})

set(qtbase_zh /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(NOT EXISTS ${qtbase_zh})
  message(FATAL_ERROR "${qtbase_zh} is missing: install qt6-translations-l10n (make deps)")
endif()
qt_add_resources(corvane_ui qtbase_translations PREFIX /i18n BASE /usr/share/qt6/translations FILES ${qtbase_zh})
