# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR   ?= build
RELEASE_DIR ?= build-release
PACKAGE_DIR ?= build-package
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc)

.PHONY: run test bench bench-clean deps build release package-build install package format clean

deps:
	@scripts/install-deps

# -O1 without debug information builds in half the time of -O2 -g on a 2-core machine; the
# benchmarks use their own release build.
build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1"
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/corvale

test: build
	scripts/run-tests $(BUILD_DIR)

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DCORVALE_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)

bench: release
	bench/run-all $(RELEASE_DIR)

# The benchmarks keep their generated trees in the temporary folder between runs (the largest
# holds a million files); this removes them.
bench-clean:
	rm -rf "$${TMPDIR:-/tmp}"/corvale-bench-* /var/tmp/corvale-bench-*

# The program alone, optimised, for installing and packaging.
package-build: deps
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCORVALE_TESTS=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS)

install: package-build
	cmake --install $(PACKAGE_DIR) --prefix $(PREFIX)

# corvale_VERSION_ARCH.deb at the top of the checkout.
package: package-build
	cd $(PACKAGE_DIR) && cpack -G DEB
	cp $(PACKAGE_DIR)/corvale_*.deb .

format:
	find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(PACKAGE_DIR) corvale_*.deb
