# corvane-merge.exe's resources: its version, and a manifest that lifts the
# 260-character path limit and makes the ANSI code page UTF-8 (Windows 10
# 1903 and later), as for corvane.exe.
enable_language(RC)
set(merge_win ${PROJECT_SOURCE_DIR}/packaging/win)
configure_file(${merge_win}/corvane-merge.exe.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/corvane-merge.exe.manifest @ONLY)
configure_file(${merge_win}/corvane-merge.rc.in ${CMAKE_CURRENT_BINARY_DIR}/corvane-merge.rc @ONLY)
target_sources(corvane-merge PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/corvane-merge.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/corvane-merge.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/corvane-merge.exe.manifest)
