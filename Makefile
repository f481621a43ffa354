# Build, test and demo entry points.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench sanitize clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds korval and mkbox, makes the demo box with today's date and runs
# both analyses on it.
demo: build
	rm -rf demo-box
	$(BUILD)/mkbox --demo demo-box
	cd demo-box && ../$(BUILD)/korval /D:7
	cd demo-box && ../$(BUILD)/korval /P /D:7

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKORVAL_SANITIZE=ON"

bench:
	bash bench/run.sh

clean:
	rm -rf build build-asan build-fuzz demo-box
