# Corvane: the two commands a newcomer needs are `make run` and `make test`.
# Both install what is missing first (Debian, as root), then build.

BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERATOR  := -G Ninja
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

# What each goal installs, by what it is for (Debian packages). Peers (sox,
# ffmpeg, shntool, libsndfile) are independent readers of our output, never
# linked in.

# Building the plain tree: the compilers, Qt's development files and its
# Linguist tools, the libraries we link.
BUILD_PACKAGES := build-essential cmake ninja-build pkg-config ccache \
                  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools libgl1-mesa-dev \
                  libcli11-dev libxxhash-dev libpugixml-dev nettle-dev
# Running the window: Qt's own Chinese and a font with Chinese glyphs; without
# a display, a virtual one and the tools that draw and drive it
# (scripts/screenshot.sh); sox makes the demo files of scripts/run.sh.
RUN_PACKAGES := qt6-translations-l10n fonts-wqy-zenhei \
                xvfb x11-utils imagemagick xdotool sox
# The tests: GoogleTest; libsndfile, sox and ffprobe as judges; strace to
# kill a merge at each of its calls; the file systems the merge is tested on,
# mounted from images; Debian's validators of the package; clang for the
# fuzzers; the virtual display, as for running.
TEST_PACKAGES := libgtest-dev libgmock-dev googletest libsndfile1-dev sox ffmpeg strace \
                 mediainfo libimage-exiftool-perl python3 python3-lxml \
                 fusefat dosfstools exfat-fuse exfatprogs ntfs-3g xfsprogs btrfs-progs e2fsprogs util-linux \
                 desktop-file-utils dpkg-dev lintian appstream \
                 clang libclang-rt-14-dev \
                 $(RUN_PACKAGES)
# The Windows tree (make test builds it): mingw-w64, GoogleTest's sources,
# NSIS for the installer, wine64 to run the tests; for the window, ImageMagick
# makes its icon and the tests read Latin and CJK fonts (under wine Noto's CJK,
# whose hinting keeps every stroke at 96 DPI).
WINDOWS_PACKAGES := g++-mingw-w64-x86-64 googletest nsis wine64 \
                    imagemagick qt6-translations-l10n fonts-dejavu-core fonts-wqy-zenhei fonts-noto-cjk
# The bench: the peers it measures against, /usr/bin/time for the memory
# figure, the file systems it joins on and the slow card it makes.
BENCH_PACKAGES := sox ffmpeg shntool time \
                  xfsprogs btrfs-progs util-linux fusefat dosfstools

PACKAGES := $(sort $(BUILD_PACKAGES) $(RUN_PACKAGES) $(TEST_PACKAGES) $(WINDOWS_PACKAGES) \
                   $(BENCH_PACKAGES))

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-run deps-test deps-windows deps-bench build asan windows windows-qt \
        windows-tree windows-package run check test test-asan bench fuzz install package \
        screenshot clean

all: build

# Installs the Debian packages in $(1) that are missing.
define install-missing
	@missing=$$(for p in $(sort $(1)); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))
deps-run:
	$(call install-missing,$(BUILD_PACKAGES) $(RUN_PACKAGES))
deps-test:
	$(call install-missing,$(BUILD_PACKAGES) $(TEST_PACKAGES))
deps-windows:
	$(call install-missing,$(BUILD_PACKAGES) $(WINDOWS_PACKAGES))
deps-bench:
	$(call install-missing,$(BUILD_PACKAGES) $(BENCH_PACKAGES))

CONFIGURE = cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  $(if $(CI),-DCORVANE_WERROR=ON) $(CMAKE_ARGS)

# The plain tree for running: a new one leaves the tests out, whose libraries
# are not installed for running; one that has them keeps them.
define build-programs
	@[ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DCORVANE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
endef

# The plain tree with its tests (turned on where `make run` left them off).
build: deps-test
	@[ -f $(BUILD)/build.ninja ] && grep -qs '^CORVANE_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  $(CONFIGURE) -DCORVANE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCORVANE_SANITIZE=ON $(if $(CI),-DCORVANE_WERROR=ON) $(CMAKE_ARGS)

asan: deps-test $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# 64-bit Windows: corvane-merge.exe, one static file, and its tests, which
# run under wine64 beside the Linux build's binary; corvane.exe with the Qt
# DLLs, its tests and its installer, on Qt for Windows built once per machine
# into a cache outside the tree (`make windows-qt`; `make windows-tree` and so
# `make test` build it where it is missing: about 24 CPU-minutes).
WIN_BUILD ?= build-win
QT_WIN = $(shell scripts/windows-qt.sh --prefix 2>/dev/null)

windows-qt: deps-windows
	nice -n 19 scripts/windows-qt.sh

# make test runs this. Only a machine that cannot fetch Debian's qtbase source
# (scripts/windows-qt.sh exits 3: no network or no source archive) goes on
# without the window, and says so; any other failure stops the build.
windows-tree: deps-windows
	@qt_win='$(QT_WIN)'; \
	if [ -z "$$qt_win" ]; then \
	  echo 'Qt for Windows is not cached here: building it (about 24 CPU-minutes).'; \
	  nice -n 19 scripts/windows-qt.sh >&2; status=$$?; \
	  qt_win=$$(scripts/windows-qt.sh --prefix 2>/dev/null); \
	  if [ $$status = 3 ]; then \
	    qt_win=; \
	    echo '======================================================================'; \
	    echo 'SKIPPED: the window for Windows (corvane.exe, its list/ui tests under wine,'; \
	    echo 'the end-to-end run and the installer): this machine cannot fetch'; \
	    echo "Debian's qt6-base source (apt-get source failed; see above)."; \
	    echo '======================================================================'; \
	  elif [ $$status != 0 ] || [ -z "$$qt_win" ]; then \
	    echo "Building Qt for Windows failed (status $$status)" >&2; exit 1; \
	  fi; \
	fi; \
	if [ -n "$$qt_win" ]; then \
	  [ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DCORVANE_TESTS=OFF || exit 1; \
	  cmake --build $(BUILD) -j $(JOBS) --target corvane_icons corvane-merge || exit 1; \
	fi; \
	cmake -S . -B $(WIN_BUILD) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DCORVANE_WERROR=ON) \
	  -DCORVANE_GUI=$$([ -n "$$qt_win" ] && echo ON || echo OFF) -DCORVANE_QT_WIN="$$qt_win" \
	  -DCORVANE_PUGIXML_SRC="$$(scripts/windows-pugixml.sh 2>/dev/null)" \
	  -DCORVANE_LINUX_BUILD=$(abspath $(BUILD)) \
	  -DCORVANE_LINUX_MERGE=$(abspath $(BUILD))/cli/corvane-merge $(CMAKE_ARGS) >/dev/null && \
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows: windows-tree

# build-win/corvane-VERSION-win64.zip and corvane-VERSION-setup.exe.
windows-package: windows
	@ls -l $(WIN_BUILD)/corvane-*-win64.zip $(WIN_BUILD)/corvane-*-setup.exe

run: deps-run
	$(build-programs)
	@./scripts/run.sh $(BUILD)

# The plain tree's suite alone, for the loop of editing and running; CTEST_ARGS
# narrows it (CTEST_ARGS='-L cli', CTEST_ARGS='-R walk').
CTEST_ARGS ?=
check-plain = cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
check: build
	$(check-plain) $(CTEST_ARGS)

# The fuzzers first (FUZZ_SECONDS each), then the plain tree's suite, the
# Windows build's under wine64, then the whole suite again under ASan + UBSan.
test: build asan windows-tree fuzz
	$(check-plain)
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE 'large|package'

test-asan: asan
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps-bench
	$(build-programs)
	./bench/run.sh $(BUILD)

FUZZ_BUILD ?= build-fuzz

# Each libFuzzer target for FUZZ_SECONDS (default 60), seeded from the corpus.
fuzz: deps-test
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_FUZZ=ON -DCORVANE_GUI=OFF -DCORVANE_TESTS=OFF $(if $(CI),-DCORVANE_WERROR=ON) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target walk_fuzz merge_fuzz marker_fuzz make_seeds
	./fuzz/run.sh $(FUZZ_BUILD)

# Into /usr/local unless PREFIX says otherwise; DESTDIR stages it for a package.
PREFIX ?= /usr/local
install: deps-run
	$(build-programs)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# build/corvane_VERSION_ARCH.deb, its dependencies computed from the binaries.
package: deps-run
	$(build-programs)
	cd $(BUILD) && cpack -G DEB

# The window with three demo files, its list menu and its About box, drawn on
# a virtual X display: $(BUILD)/screenshot.png, -menu.png and -about.png.
screenshot: deps-run
	$(build-programs)
	@demo=$$(mktemp -d) && trap 'rm -rf "$$demo"' EXIT && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/intro.wav" synth 2 sine 440 && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/verse.wav" synth 3 sine 550 && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/outro.wav" synth 1 sine 660 && \
	./scripts/screenshot.sh $(BUILD) $(BUILD)/screenshot.png \
	  "$$demo/intro.wav" "$$demo/verse.wav" "$$demo/outro.wav"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
