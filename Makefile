# Scrivlet: `make run` builds and starts the application, `make test` builds and runs the
# whole test suite. Both install the Debian packages they need first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
SANITIZE ?= OFF
JOBS ?= $(shell nproc)
# `make install PREFIX=/usr DESTDIR=/tmp/stage` installs into /tmp/stage/usr.
PREFIX ?= /usr/local

.PHONY: all deps configure build run test bench install package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DSCRIVLET_WERROR=$(WERROR) -DSCRIVLET_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Scrivlet is a desktop application and needs a graphical display."; \
	  echo "No DISPLAY or WAYLAND_DISPLAY is set. To run it on a virtual display:"; \
	  echo "    xvfb-run -a -s '-screen 0 1600x1000x24' make run"; \
	  exit 1; \
	fi
	@$(BUILD)/src/scrivlet

test: build
	@scripts/run-tests.sh $(BUILD)

bench: build
	@scripts/run-benchmarks.sh $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package (build/scrivlet_<version>_<arch>.deb): `sudo apt install ./build/scrivlet_*.deb`
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
