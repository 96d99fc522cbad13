# SPDX-License-Identifier: GPL-3.0-or-later
# The two set-up commands: `make run` and `make test`. Both install what is missing first.
# The presets of CMakePresets.json: the preset "default" builds in build/.
BUILD := build
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CMAKE_COMPILE_WARNING_AS_ERROR); CI sets it in the
# environment, where scripts/test-sanitized and scripts/run-fuzzers read it too. Extra configure
# options: CMAKE_ARGS.
QUELLMARK_WERROR ?= OFF
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench fuzz test-sanitized package package-test system-test windows \
        windows-test clean

all: build

deps:
	scripts/install-deps

# The preset "default" of CMakePresets.json, in $(BUILD).
configure: deps
	cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR=$(QUELLMARK_WERROR) $(CMAKE_ARGS)

build: configure
	cmake --build --preset default -j $(JOBS)

run: build
	scripts/run-server $(BUILD)/app/quellmark-server

test: build
	ctest --preset default -j $(JOBS)

# Benchmarks of the relay and the dump scan against a minimal reference relay.
bench: build
	scripts/install-deps bench
	bench/run-bench $(BUILD)

# Each fuzz target for a bounded time (FUZZ_SECONDS, default 60), with ASan and UBSan.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps fuzz
	scripts/run-fuzzers $(FUZZ_SECONDS)

# The whole test suite built with AddressSanitizer (leak detection on) and UBSan.
test-sanitized:
	scripts/install-deps fuzz
	scripts/test-sanitized

# The Debian packages quellmark-server (the server, the probe, the service) and
# quellmark-server-window (the window program).
package: build
	scripts/install-deps package
	rm -f $(BUILD)/quellmark-server*.deb
	cd $(BUILD) && cpack -G DEB

# Checks both packages with lintian, installs them on this machine (root or passwordless sudo),
# runs them, purges them again.
package-test: package
	packaging/test-package.sh $(BUILD)

# The server package on a minimal Debian 12 booted with systemd in a container (systemd-nspawn,
# root): installed, enabled, used, reloaded, upgraded, removed and purged as an administrator
# would. A few minutes; the first run fetches the container's tree with debootstrap.
system-test: package
	packaging/system-test.sh $(BUILD)

# The Windows build, cross-built on this machine (docs/windows-build.md): Qt for Windows from
# Debian's source into a cache kept between runs (built once per version and options), then the
# programs, the tests, the installer $(WINDOWS_BUILD)/quellmark-server-setup-VERSION.exe and the
# zip of the same tree.
WINDOWS_BUILD := build-windows
windows:
	scripts/install-deps windows
	prefix=$$(scripts/build-qt-windows | tail -1) && export QUELLMARK_QT_WINDOWS=$$prefix && \
	  cmake --preset windows -DCMAKE_COMPILE_WARNING_AS_ERROR=$(QUELLMARK_WERROR) $(CMAKE_ARGS) && \
	  cmake --build --preset windows -j $(JOBS) && \
	  packaging/windows/make-installer $(WINDOWS_BUILD) $$prefix

# The Windows build's test suite under Wine, then its installer installed, run against players
# on this side (the same wire checks as the Linux build's), operated and removed again, under
# Wine on a virtual X display (scripts/windows-test).
windows-test: windows build
	prefix=$$(scripts/build-qt-windows | tail -1) && \
	  xvfb-run -a -s "-screen 0 1280x1024x24" scripts/windows-test $(WINDOWS_BUILD) $$prefix $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
