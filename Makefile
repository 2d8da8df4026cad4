# SPDX-License-Identifier: GPL-3.0-or-later
# Convenience front door; CMake does the work. Every target that builds first installs the
# Debian packages it needs (tools/install-deps.sh, quick when they are all there), so
# `make run` and `make test` each work on a fresh Debian 12 machine, in either order.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test bench run demo clean

all: build

deps:
	bash tools/install-deps.sh

# The packages come first, also under make -j: configuring needs them.
$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD_DIR)

run: build
	$(BUILD_DIR)/prismora $(ARGS)

demo: build
	$(BUILD_DIR)/prismora $(ARGS) $(BUILD_DIR)/examples/prismora_demo.cmd

clean:
	rm -rf $(BUILD_DIR)
