# Build, test and demo entry points.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo screenshot bench sanitize clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds korval and mkbox, makes the demo box with today's date and runs
# both analyses on it; the public one also writes demo-box/report.html.
demo: build
	rm -rf demo-box
	$(BUILD)/mkbox --demo demo-box
	cd demo-box && ../$(BUILD)/korval /D:7 --html=report.html
	cd demo-box && ../$(BUILD)/korval /P /D:7

# Renews docs/report.png, the README's picture of the demo box's page, with
# headless Chromium (package chromium-headless-shell).
BROWSER ?= /usr/bin/chromium-headless-shell
SHOT_PROFILE = $(BUILD)/screenshot-profile
screenshot: demo
	rm -rf $(SHOT_PROFILE) && mkdir -p docs
	$(BROWSER) --headless --disable-gpu --no-first-run --disable-background-networking \
	  --disable-component-update --disable-sync --hide-scrollbars \
	  $$( [ "$$(id -u)" = 0 ] && echo --no-sandbox ) --user-data-dir=$(CURDIR)/$(SHOT_PROFILE) \
	  --window-size=940,1180 --screenshot=$(CURDIR)/docs/report.png \
	  file://$(CURDIR)/demo-box/report.html
	rm -rf $(SHOT_PROFILE)

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKORVAL_SANITIZE=ON"

bench:
	bash bench/run.sh

clean:
	rm -rf build build-asan build-fuzz demo-box
