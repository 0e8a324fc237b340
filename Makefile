# The two everyday commands (see README): `make run` and `make test`.
# Everything else is CMake with Ninja in build/.

BUILD      ?= build
PREFIX     ?= /usr/local
SAMPLE     ?= samples/boxes.txt
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# What the tests need that a fresh Debian machine may lack (package: probe).
TEST_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev

.PHONY: run build test deps sanitize bench install deb package-check samples screenshot clean

run: build
	./$(BUILD)/release/vorn $(SAMPLE)

build:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
	cmake --build $(BUILD)/release

deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v ninja >/dev/null 2>&1 || missing="$$missing ninja-build"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	command -v pkg-config >/dev/null 2>&1 || missing="$$missing pkg-config"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	pkg-config --exists vterm 2>/dev/null || missing="$$missing libvterm-dev"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "the tests need these packages; install them and run make test again:$$missing"; exit 1; \
	  fi; \
	fi

test: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	cmake --build $(BUILD)/test
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS)

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON -DVORN_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS) -L unit

bench:
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
	cmake --build $(BUILD)/bench

install: build
	cmake --install $(BUILD)/release --prefix $(PREFIX)

deb: build
	rm -rf $(BUILD)/release/package
	cpack -G DEB --config $(BUILD)/release/CPackConfig.cmake -B $(BUILD)/release/package

# Builds the package, installs it with dpkg, checks it and removes it (root).
package-check:
	bash docs/packaging-check.sh $(BUILD)/pkg

samples:
	python3 samples/make_samples.py

# docs/screenshot.svg, from the screen the pty harness reads back.
screenshot: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
	cmake --build $(BUILD)/test --target vorn vorn_screenshot
	cd samples && ../$(BUILD)/test/tests/e2e/vorn_screenshot ../$(BUILD)/test/vorn boxes.txt ../docs/screenshot.svg

clean:
	rm -rf $(BUILD)
