# The Windows build: one static .exe that needs no DLL beside it, the
# header-only libraries taken from the build machine one by one (never all of
# /usr/include), GoogleTest built from Debian's sources, and wine64 to run
# the tests.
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

set(CORVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CORVANE_WINEPREFIX} WINEDEBUG=-all /usr/lib/wine/wine64)
