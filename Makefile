# Build, test and demo entry points.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench sanitize tsan clean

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

# ThreadSanitizer on the walk's worker threads: the tests that run walks
# over message bases (in process and through the korval binary).
TSAN_TESTS ?= MsgBase|Public|Pm|AnalysisRandom|Malformed|LiveWriter|TextBlock|ReadOnly

tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAL_TSAN=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

bench:
	bash bench/run.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz demo-box
