# Build, test and demo entry points. `make demo` and `make test` first
# install the Debian packages they need (tools/setup-deps.sh).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# Runs a build step with its output kept in $(BUILD)/build.log: the log is
# shown when the step fails or warns, and the step is silent otherwise.
define quietly
	@mkdir -p $(BUILD)
	@if ! { $(1); } >$(BUILD)/build.log 2>&1; then \
	  cat $(BUILD)/build.log; echo "Build failed (log: $(BUILD)/build.log)." >&2; exit 1; \
	fi; \
	if grep -q 'warning:' $(BUILD)/build.log; then cat $(BUILD)/build.log; fi
endef

.PHONY: all build test demo bench sanitize clean deps-demo deps-test

all: build

build:
	$(CONFIGURE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps-demo:
	@bash tools/setup-deps.sh demo

deps-test:
	@bash tools/setup-deps.sh test

test: deps-test
	@echo "Building in $(BUILD)/ ..."
	$(call quietly,$(CONFIGURE) && cmake --build $(BUILD) -j $(JOBS))
	cd $(BUILD) && ctest --progress --output-on-failure --no-tests=error -j $(JOBS)

# Builds korval and mkbox, makes the demo box with today's date and runs
# both analyses on it.
demo: deps-demo
	@echo "Building korval and mkbox in $(BUILD)/ ..."
	$(call quietly,$(CONFIGURE) && cmake --build $(BUILD) -j $(JOBS) --target korval mkbox)
	@rm -rf demo-box
	@$(BUILD)/mkbox --demo demo-box
	@echo "== korval /D:7 in demo-box/"
	@cd demo-box && $(abspath $(BUILD))/korval /D:7
	@echo "== korval /P /D:7 in demo-box/"
	@cd demo-box && $(abspath $(BUILD))/korval /P /D:7

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKORVAL_SANITIZE=ON"

bench: deps-test
	bash bench/run.sh

clean:
	rm -rf build build-asan build-fuzz build-bench demo-box
