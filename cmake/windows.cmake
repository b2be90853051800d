# The Windows build: one static .exe that needs no DLL beside it, the
# header-only libraries taken from the build machine one by one (never all of
# /usr/include), GoogleTest built from Debian's sources, and wine64 to run
# the tests.
# Tree-wide, since they must be: every file that includes <windows.h> sees the
# same API, and every program, the tests' too, runs under wine with no DLL
# beside it.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)
# The PE counterparts of the ELF hardening: address layout randomised, no
# code run from data.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)

set(CORVANE_CROSS_INCLUDE ${PROJECT_BINARY_DIR}/cross-include)
file(COPY /usr/include/CLI DESTINATION ${CORVANE_CROSS_INCLUDE})
file(COPY /usr/include/xxhash.h DESTINATION ${CORVANE_CROSS_INCLUDE})
set(CLI11_INCLUDE_DIR ${CORVANE_CROSS_INCLUDE} CACHE PATH "CLI11's headers" FORCE)
# xxhash compiled into the one file that uses it.
add_library(corvane_xxhash INTERFACE)
target_include_directories(corvane_xxhash INTERFACE ${CORVANE_CROSS_INCLUDE})
target_compile_definitions(corvane_xxhash INTERFACE XXH_INLINE_ALL)
# pugixml, from Debian's own source (scripts/windows-pugixml.sh): its one .cpp
# compiled here with its authors' flags, as objects of the engine. Without it
# the program builds, and reads no iXML.
set(CORVANE_PUGIXML_SRC "" CACHE PATH "pugixml's source: the folder scripts/windows-pugixml.sh prints")
if(EXISTS "${CORVANE_PUGIXML_SRC}/src/pugixml.cpp")
  add_library(corvane_pugixml OBJECT ${CORVANE_PUGIXML_SRC}/src/pugixml.cpp)
  target_include_directories(corvane_pugixml SYSTEM PUBLIC ${CORVANE_PUGIXML_SRC}/src)
  # Its authors' code, built with their flags: our warnings are for our own sources.
  set_target_properties(corvane_pugixml PROPERTIES CORVANE_FOREIGN TRUE)
else()
  message(WARNING "No pugixml source (CORVANE_PUGIXML_SRC): this Windows build reads no iXML chunk. "
                  "Run scripts/windows-pugixml.sh and pass its folder.")
endif()

set(CORVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CORVANE_WINEPREFIX} WINEDEBUG=-all /usr/lib/wine/wine64)

# The window needs Qt built for Windows (scripts/windows-qt.sh, `make
# windows-qt`); its moc, rcc, uic and lrelease are the build machine's own Qt.
set(CORVANE_QT_WIN "" CACHE PATH "Qt for Windows: the prefix scripts/windows-qt.sh --prefix prints")
if(CORVANE_GUI)
  if(NOT EXISTS "${CORVANE_QT_WIN}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR "The window for Windows needs Qt for Windows: run `make windows-qt`, "
                        "then pass -DCORVANE_QT_WIN=\"$(scripts/windows-qt.sh --prefix)\"")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_QT_WIN})
  list(PREPEND CMAKE_PREFIX_PATH ${CORVANE_QT_WIN})
  set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, whose tools the build runs")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The build machine's Qt CMake packages")
  set(CORVANE_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH
      "The Linux build: its drawn icons are the Windows program's too")
  set(CORVANE_WIN_ICON_SIZES 16 24 32 48 64 128 256)
  set(CORVANE_WIN_ICO ${PROJECT_BINARY_DIR}/ui/icons/corvane.ico)
  # What corvane.exe loads, by its place beside the program (QtConcurrent's
  # run is all in its headers: Qt6Concurrent.dll is imported by nothing
  # shipped; tests/windows/imports_test.sh checks the list both ways).
  set(CORVANE_QT_WIN_RUNTIME
      Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
      platforms/qwindows.dll styles/qwindowsvistastyle.dll)
  # The tests find the DLLs on wine's search path and the plugins by Qt's own
  # prefix, which is where Qt6Core.dll lies.
  # The offscreen platform reads its fonts from one folder: the build
  # machine's Latin and CJK faces, as the Linux suites see them.
  set(test_fonts ${PROJECT_BINARY_DIR}/test-fonts)
  set(CORVANE_TEST_FONTS ${test_fonts})
  file(MAKE_DIRECTORY ${test_fonts})
  file(GLOB font_files /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf /usr/share/fonts/truetype/wqy/*.ttc)
  foreach(font ${font_files})
    get_filename_component(name ${font} NAME)
    file(CREATE_LINK ${font} ${test_fonts}/${name} SYMBOLIC)
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CORVANE_WINEPREFIX} WINEDEBUG=-all
      WINEPATH=${CORVANE_QT_WIN}/bin /usr/lib/wine/wine64)
  # Wine drops QT_QPA_PLATFORM with every QT_ variable: the suites name their
  # platform on the command line.
  set(CORVANE_QT_TEST_ARGS -platform offscreen)
endif()
