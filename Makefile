# Build, test and demo entry points. `make demo` and `make test` first
# install the Debian packages they need (tools/setup-deps.sh).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# ON makes every compiler warning an error (CI); also taken from the environment.
KORVAL_WERROR ?= OFF
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAL_WERROR=$(KORVAL_WERROR) $(CMAKE_FLAGS)
# An existing build tree as it is configured, unless CMAKE_FLAGS are given.
CONFIGURED = { [ -f $(BUILD)/CMakeCache.txt ] && [ -z "$(CMAKE_FLAGS)" ]; } || $(CONFIGURE)

# Runs a build step with its output kept in $(BUILD)/build.log: the log is
# shown when the step fails or warns, and the step is silent otherwise.
define quietly
	@mkdir -p $(BUILD)
	@if ! { $(1); } >$(BUILD)/build.log 2>&1; then \
	  cat $(BUILD)/build.log; echo "Build failed (log: $(BUILD)/build.log)." >&2; exit 1; \
	fi; \
	if grep -q 'warning:' $(BUILD)/build.log; then cat $(BUILD)/build.log; fi
endef

.PHONY: all build test demo screenshot bench sanitize tsan clean deps-demo deps-test install uninstall deb deb-check
PREFIX ?= /usr/local
DESTDIR ?=
DEB_BUILD ?= build-deb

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

# Builds korval and korval-mkbox, makes the demo box with today's date in
# $(DEMO_BOX) and runs both analyses on it; the public one also writes the
# page report.html there. Ends with where the page is and how to run korval
# in the box.
DEMO_BOX ?= demo-box
DEMO_DIR = $(abspath $(DEMO_BOX))
demo: deps-demo
	@echo "Building korval and korval-mkbox in $(BUILD)/ ..."
	$(call quietly,$(CONFIGURED) && cmake --build $(BUILD) -j $(JOBS) --target korval korval-mkbox)
	@rm -rf "$(DEMO_DIR)"
	@$(BUILD)/korval-mkbox --demo "$(DEMO_DIR)"
	@echo "== korval /D:7 in $(DEMO_BOX)/"
	@cd "$(DEMO_DIR)" && $(abspath $(BUILD))/korval /D:7 --html=report.html
	@echo "== korval /P /D:7 in $(DEMO_BOX)/"
	@cd "$(DEMO_DIR)" && $(abspath $(BUILD))/korval /P /D:7
	@echo "== The page: $(DEMO_DIR)/report.html"
	@echo "== korval in the demo box: cd $(DEMO_DIR) && $(abspath $(BUILD))/korval"

# Renews docs/report.png and docs/report-phone.png, the README's pictures
# of the demo box's page at desktop and phone width, and docs/site.png, the
# index of the site of the demo box's store, with headless Chromium
# (package chromium-headless-shell).
BROWSER ?= /usr/bin/chromium-headless-shell
SHOT_PROFILE = $(BUILD)/screenshot-profile
SHOT = $(BROWSER) --headless --disable-gpu --no-first-run --disable-background-networking \
	  --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
	  $$( [ "$$(id -u)" = 0 ] && echo --no-sandbox ) --user-data-dir=$(CURDIR)/$(SHOT_PROFILE)
screenshot: demo
	rm -rf $(SHOT_PROFILE) && mkdir -p docs
	$(SHOT) --window-size=940,1180 --screenshot=$(CURDIR)/docs/report.png \
	  file://$(CURDIR)/demo-box/report.html
	$(SHOT) --window-size=390,1500 --screenshot=$(CURDIR)/docs/report-phone.png \
	  file://$(CURDIR)/demo-box/report.html
	cd demo-box && $(abspath $(BUILD))/korval --quiet /D:60 --store=history.db && \
	  $(abspath $(BUILD))/korval --quiet /P /D:60 --store=history.db --site=site
	$(SHOT) --window-size=940,900 --screenshot=$(CURDIR)/docs/site.png \
	  file://$(CURDIR)/demo-box/site/index.html
	rm -rf $(SHOT_PROFILE)

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKORVAL_SANITIZE=ON"

# ThreadSanitizer on the walk's worker threads and the helpers of the
# reports: the tests that run walks over message bases (in process and
# through the korval binary), make names on many threads and draw the page
# and the --stats tables.
TSAN_TESTS ?= MsgBase|Public|Pm|AnalysisRandom|Malformed|LiveWriter|TextBlock|ReadOnly|TextAhead|ReadAhead|WorkerThread|Names|Beside|HtmlPage|HtmlReport|StatsText

tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAL_TSAN=ON \
	  -DKORVAL_WERROR=$(KORVAL_WERROR) >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The test suite built for another CPU with Debian's cross compiler and run
# under qemu-user: ARCH=arm64 (little endian) or ARCH=s390x (big endian).
.PHONY: cross-test
ARCH ?= arm64
cross-test:
	@JOBS="$(JOBS)" KORVAL_WERROR="$(KORVAL_WERROR)" CMAKE_FLAGS="$(CMAKE_FLAGS)" \
	  bash tools/cross/test.sh $(ARCH)

bench: deps-test
	bash bench/run.sh

# Installs into $(DESTDIR)$(PREFIX): bin/korval, bin/korval-mkbox, the
# manual pages, share/doc/korval and the bash completion. Builds only those
# (an existing build tree is used as it is configured).
INSTALLED_TARGETS = korval korval-mkbox compressed_docs
install:
	@$(CONFIGURED) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	DESTDIR="$(DESTDIR)" bash packaging/install.sh $(BUILD) "$(PREFIX)"

# Removes what the last install from $(BUILD) put in place, and the
# directories that install created once they are empty again.
uninstall:
	DESTDIR="$(DESTDIR)" bash packaging/install.sh --uninstall $(BUILD)

# The Debian package, built with Debian's compiler and linker flags; the
# .deb lands in $(DEB_BUILD).
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DKORVAL_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@ls $(DEB_BUILD)/korval_*.deb

# make deb in a scratch directory, checked as make test checks the package
# of its own build (tests/packaging/package_check.sh), lintian included.
deb-check:
	bash tests/packaging/package_check.sh $(CURDIR) \
	  $$(sed -n 's/.*Version = "V\([0-9.]*\)".*/\1/p' report/version.h)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench build-deb build-cross-* demo-box
