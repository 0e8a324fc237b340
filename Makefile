# The two everyday commands (see README): `make run` and `make test`.
# Everything else is CMake with Ninja: each build tree is build/NAME, made
# from the configure preset NAME in CMakePresets.json, so `make sanitize`
# and `cmake --preset sanitize` build the same thing.

PREFIX     ?= /usr/local
SAMPLE     ?= boxes.txt
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# A test run's report goes through a pipe, whose failure must be the run's.
SHELL       := /bin/bash
.SHELLFLAGS := -o pipefail -c

# ctest's report a line a test: no "Start" lines and no dots padding the
# names out to the longest; what a failing test printed comes in full. A
# line is "[DONE/ALL] NUMBER - NAME  RESULT": the count of tests finished so
# far in brackets, then the test's own number and name as the list of
# failed tests at the end gives them. ctest's errors go through the same
# pipe, to stay in their place among the lines.
CTEST_LINES = sed -u -E '/^ *Start +[0-9]+: /d; s/^ *([0-9]+\/[0-9]+) Test +\#([0-9]+): (.*[^ .]) \.{3,} */[\1] \2 - \3  /'
# $(call ctest_run,BUILD_DIR,CTEST_ARGUMENTS): ctest through CTEST_LINES,
# then how many tests skipped and why (tools/ctest_skips.sh), whether the
# run passed or failed; the run's status is ctest's.
ctest_run = ctest $(2) 2>&1 | $(CTEST_LINES); status=$$?; bash tools/ctest_skips.sh $(1); exit $$status

# The Debian packages each target needs, as tools/need.sh takes them
# (PACKAGE=PROBE). A target names everything it misses in one go.
NEED        = @sh tools/need.sh
BUILD_NEEDS = cmake=cmake ninja-build=ninja g++=g++
TEST_NEEDS  = $(BUILD_NEEDS) pkg-config=pkg-config \
  libgtest-dev=/usr/include/gtest/gtest.h libvterm-dev=pkg-config:vterm tmux=tmux

.PHONY: run build build-deps test load-test deps sanitize clang tidy format format-check includes bench \
  install uninstall deb rpm package-check samples screenshot clean

run: build
	cd samples && ../build/release/vorn "$(SAMPLE)"

# What building the program needs, installed (as root) or named.
build-deps:
	$(NEED) $(BUILD_NEEDS)

build: build-deps
	cmake --preset release >/dev/null
	cmake --build --preset release --parallel $(JOBS)

# What the tests need, the build's packages with them.
deps:
	$(NEED) $(TEST_NEEDS)

test: deps
	cmake --preset test >/dev/null
	cmake --build --preset test --parallel $(JOBS)
	$(call ctest_run,build/test,--preset test -j $(JOBS))

# The end-to-end tests once more on a loaded machine: a busy loop on every
# core and ctest running twice as many tests at a time as there are cores.
load-test: deps
	cmake --preset test >/dev/null
	cmake --build --preset test --parallel $(JOBS)
	bash tools/busy_cores.sh $(call ctest_run,build/test,--preset test -L e2e -j $$((2 * $$(nproc))))

# Every test again, unit and end to end, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize --parallel $(JOBS)
	$(call ctest_run,build/sanitize,--preset sanitize -j $(JOBS))

# The program and every test, unit and end to end, built with clang,
# warnings as errors.
clang:
	$(NEED) $(TEST_NEEDS) clang=clang++
	cmake --preset clang >/dev/null
	cmake --build --preset clang --parallel $(JOBS)
	$(call ctest_run,build/clang,--preset clang -j $(JOBS))

# Every C++ file formatted as .clang-format says; format-check only tells.
format:
	$(NEED) clang-format=clang-format
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
format-check:
	$(NEED) clang-format=clang-format
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# clang-tidy's checks (.clang-tidy) over the program and the tests, on the
# test build's compile commands.
tidy:
	$(NEED) $(TEST_NEEDS) clang-tidy=clang-tidy
	cmake --preset test >/dev/null
	git ls-files -z '*.cpp' ':!bench/*' | xargs -0 -P $(JOBS) -n 4 clang-tidy -p build/test --quiet

# The includes between the program's folders, and whether each is allowed.
includes:
	$(NEED) python3=python3
	python3 tools/include_map.py

bench:
	$(NEED) $(BUILD_NEEDS) libbenchmark-dev=/usr/include/benchmark/benchmark.h
	cmake --preset bench >/dev/null
	cmake --build --preset bench --parallel $(JOBS)

# To PREFIX, under DESTDIR when it is given; uninstall removes what the
# install with the same PREFIX and DESTDIR wrote (tools/install.sh).
install: build
	DESTDIR="$(DESTDIR)" bash tools/install.sh install build/release "$(PREFIX)"
uninstall:
	DESTDIR="$(DESTDIR)" bash tools/install.sh uninstall build/release "$(PREFIX)"

# The Debian package, from a build tree of its own compiled and linked with
# the flags Debian builds its own packages with (cmake/debian_flags.cmake).
deb:
	$(NEED) $(BUILD_NEEDS) dpkg-dev=dpkg-buildflags file=file
	cmake --preset deb >/dev/null
	cmake --build --preset deb --parallel $(JOBS)
	rm -rf build/deb/package
	cpack -G DEB --config build/deb/CPackConfig.cmake -B build/deb/package

# The RPM package, binary and source, under build/rpm/RPMS and
# build/rpm/SRPMS: rpmbuild builds the program and its unit tests from a
# tarball of the sources and runs them (packaging/rpm/build.sh).
rpm:
	$(NEED) $(BUILD_NEEDS) rpm=rpmbuild libgtest-dev=/usr/include/gtest/gtest.h
	RPM_BUILD_NCPUS=$(JOBS) bash packaging/rpm/build.sh build/rpm

# Builds the package, checks it with lintian, installs it with dpkg, checks
# it and removes it (root).
package-check:
	bash tools/package_check.sh build/pkg

samples:
	$(NEED) python3=python3
	python3 samples/make_samples.py

# docs/screenshot.svg, from the screen the pty harness reads back.
screenshot: deps
	cmake --preset test >/dev/null
	cmake --build --preset test --parallel $(JOBS) --target vorn vorn_screenshot
	cd samples && ../build/test/tests/e2e/vorn_screenshot ../build/test/vorn boxes.txt ../docs/screenshot.svg

clean:
	rm -rf build
