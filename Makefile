# The two everyday commands (see README): `make run` and `make test`.
# Everything else is CMake with Ninja in build/.

BUILD      ?= build
PREFIX     ?= /usr/local
SAMPLE     ?= boxes.txt
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# A test run's report goes through a pipe, whose failure must be the run's.
SHELL       := /bin/bash
.SHELLFLAGS := -o pipefail -c

# ctest's report a line a test: no "Start" lines and no dots padding the
# names out to the longest; what a failing test printed comes in full.
CTEST_LINES = sed -u -E '/^ *Start +[0-9]+: /d; s/^( *[0-9]+\/[0-9]+) Test +\#[0-9]+: (.*[^ .]) \.{3,} */\1 \2  /'

.PHONY: run build build-deps test deps sanitize clang tidy format format-check includes bench install deb package-check samples screenshot clean

run: build
	cd samples && $(abspath $(BUILD))/release/vorn $(SAMPLE)

# What building the program needs, installed (as root) or named.
build-deps:
	@sh tools/need.sh cmake=cmake ninja-build=ninja g++=g++

build: build-deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
	cmake --build $(BUILD)/release

# What the tests need besides.
deps: build-deps
	@sh tools/need.sh pkg-config=pkg-config \
	  libgtest-dev=/usr/include/gtest/gtest.h libvterm-dev=pkg-config:vterm tmux=tmux

test: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	cmake --build $(BUILD)/test
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) | $(CTEST_LINES)

# Every test again, unit and end to end, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON -DVORN_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS) | $(CTEST_LINES)

# The program and the unit tests built with clang, warnings as errors.
clang: deps
	@sh tools/need.sh clang=clang++
	cmake -S . -B $(BUILD)/clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	cmake --build $(BUILD)/clang
	cd $(BUILD)/clang && ctest --output-on-failure -j $(JOBS) -L unit | $(CTEST_LINES)

# Every C++ file formatted as .clang-format says; format-check only tells.
format:
	@sh tools/need.sh clang-format=clang-format
	clang-format -i $$(git ls-files '*.cpp' '*.h')
format-check:
	@sh tools/need.sh clang-format=clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# clang-tidy's checks (.clang-tidy) over the program and the tests, on the
# test build's compile commands.
tidy: deps
	@sh tools/need.sh clang-tidy=clang-tidy
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	git ls-files '*.cpp' ':!bench/*' | xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD)/test --quiet

# The includes between the program's folders, and whether each is allowed.
includes:
	python3 tools/include_map.py

bench:
	@sh tools/need.sh cmake=cmake ninja-build=ninja g++=g++ \
	  libbenchmark-dev=/usr/include/benchmark/benchmark.h
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
	cmake --build $(BUILD)/bench

install: build
	cmake --install $(BUILD)/release --prefix $(PREFIX)

# The Debian package, from a build tree of its own compiled and linked with
# the flags Debian builds its own packages with (dpkg-buildflags), all its
# hardening included: hardening=+all adds immediate binding to the defaults.
# tools/package_check.sh configures its tree the same way.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	@sh tools/need.sh cmake=cmake ninja-build=ninja g++=g++ dpkg-dev=dpkg-buildflags
	cmake -S . -B $(BUILD)/deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	cmake --build $(BUILD)/deb
	rm -rf $(BUILD)/deb/package
	cpack -G DEB --config $(BUILD)/deb/CPackConfig.cmake -B $(BUILD)/deb/package

# Builds the package, checks it with lintian, installs it with dpkg, checks
# it and removes it (root).
package-check:
	bash tools/package_check.sh $(BUILD)/pkg

samples:
	python3 samples/make_samples.py

# docs/screenshot.svg, from the screen the pty harness reads back.
screenshot: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	cmake --build $(BUILD)/test --target vorn vorn_screenshot
	cd samples && ../$(BUILD)/test/tests/e2e/vorn_screenshot ../$(BUILD)/test/vorn boxes.txt ../docs/screenshot.svg

clean:
	rm -rf $(BUILD)
