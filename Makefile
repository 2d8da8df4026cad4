# Convenience front door; CMake does the work. `make run` and `make test` work on a fresh
# Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test bench run demo clean

all: build

deps:
	bash tools/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD_DIR)

run: deps build
	$(BUILD_DIR)/prismora $(ARGS)

demo: deps build
	$(BUILD_DIR)/prismora $(ARGS) $(BUILD_DIR)/examples/prismora_demo.cmd

clean:
	rm -rf $(BUILD_DIR)
