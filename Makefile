# Corvane: the two commands a newcomer needs are `make run` and `make test`.
# Both install what is missing first (Debian, as root), then build.

BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERATOR  := -G Ninja
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

# Everything the build, the tests and the benchmark use. Peers (sox, ffmpeg,
# shntool, libsndfile) are independent readers of our output, never linked in.
# The file system tools make and mount the images the merge is tested on.
PACKAGES := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
            qt6-tools-dev qt6-l10n-tools qt6-translations-l10n \
            qt6-base-dev qt6-svg-dev libgl1-mesa-dev libgtest-dev libgmock-dev libcli11-dev \
            libsndfile1-dev libxxhash-dev sndfile-programs sox ffmpeg shntool \
            xvfb xauth x11-apps x11-utils imagemagick desktop-file-utils fonts-wqy-zenhei time xdotool \
            dpkg-dev lintian appstream \
            fusefat dosfstools exfat-fuse exfatprogs ntfs-3g xfsprogs btrfs-progs util-linux \
            g++-mingw-w64-x86-64 wine64 googletest nsis ccache

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build asan windows windows-qt windows-tree windows-package run test test-asan bench fuzz \
        install package screenshot clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(CI),-DCORVANE_WERROR=ON) $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCORVANE_SANITIZE=ON $(if $(CI),-DCORVANE_WERROR=ON) $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# 64-bit Windows: corvane-merge.exe, one static file, and its tests, which
# run under wine64 beside the Linux build's binary; and, where Qt for Windows
# is built (`make windows-qt`, once per machine, into a cache outside the
# tree), corvane.exe with the Qt DLLs, its tests and its installer.
WIN_BUILD ?= build-win
QT_WIN = $(shell scripts/windows-qt.sh --prefix 2>/dev/null)

windows-qt: deps
	nice -n 19 scripts/windows-qt.sh

# What can be built here without building Qt: make test runs this.
windows-tree: deps
	@qt_win='$(QT_WIN)'; \
	if [ -z "$$qt_win" ]; then \
	  echo '======================================================================'; \
	  echo 'SKIPPED: the window for Windows (corvane.exe, its list/ui tests under wine,'; \
	  echo 'the end-to-end run and the installer): no Qt for Windows is cached here.'; \
	  echo 'Build it once per machine with `make windows-qt` (about 85 CPU-minutes).'; \
	  echo '======================================================================'; \
	else \
	  [ -f $(BUILD)/build.ninja ] || $(MAKE) $(BUILD)/build.ninja; \
	  cmake --build $(BUILD) -j $(JOBS) --target corvane_icons corvane-merge || exit 1; \
	fi; \
	cmake -S . -B $(WIN_BUILD) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DCORVANE_WERROR=ON) \
	  -DCORVANE_GUI=$$([ -n "$$qt_win" ] && echo ON || echo OFF) -DCORVANE_QT_WIN="$$qt_win" \
	  -DCORVANE_LINUX_BUILD=$(abspath $(BUILD)) \
	  -DCORVANE_LINUX_MERGE=$(abspath $(BUILD))/cli/corvane-merge $(CMAKE_ARGS) >/dev/null && \
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows: windows-qt
	$(MAKE) windows-tree

# build-win/corvane-VERSION-win64.zip and corvane-VERSION-setup.exe.
windows-package: windows
	@ls -l $(WIN_BUILD)/corvane-*-win64.zip $(WIN_BUILD)/corvane-*-setup.exe

run: build
	@./scripts/run.sh $(BUILD)

# The fuzzers first (FUZZ_SECONDS each), then the plain tree's suite, the
# Windows build's under wine64, then the whole suite again under ASan + UBSan.
test: build asan windows-tree fuzz
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE 'large|package'

test-asan: asan
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	./bench/run.sh $(BUILD)

FUZZ_BUILD ?= build-fuzz

# Each libFuzzer target for FUZZ_SECONDS (default 60), seeded from the corpus.
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_FUZZ=ON -DCORVANE_GUI=OFF -DCORVANE_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target walk_fuzz merge_fuzz marker_fuzz make_seeds
	./fuzz/run.sh $(FUZZ_BUILD)

# Into /usr/local unless PREFIX says otherwise; DESTDIR stages it for a package.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# build/corvane_VERSION_ARCH.deb, its dependencies computed from the binaries.
package: build
	cd $(BUILD) && cpack -G DEB

# The window with three demo files, its list menu and its About box, drawn on
# a virtual X display: $(BUILD)/screenshot.png, -menu.png and -about.png.
screenshot: build
	@demo=$$(mktemp -d) && trap 'rm -rf "$$demo"' EXIT && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/intro.wav" synth 2 sine 440 && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/verse.wav" synth 3 sine 550 && \
	sox -n -r 44100 -b 16 -c 2 "$$demo/outro.wav" synth 1 sine 660 && \
	./scripts/screenshot.sh $(BUILD) $(BUILD)/screenshot.png \
	  "$$demo/intro.wav" "$$demo/verse.wav" "$$demo/outro.wav"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
