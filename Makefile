# Build, test and demo entry points.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench sanitize clean install uninstall deb
PREFIX ?= /usr/local
DESTDIR ?=
DEB_BUILD ?= build-deb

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

# Installs into $(DESTDIR)$(PREFIX): bin/korval, bin/korval-mkbox, the
# manual pages, share/doc/korval and the bash completion.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last install from $(BUILD) put in place.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "no $(BUILD)/install_manifest.txt: nothing installed from $(BUILD)"; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -f "$(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt
	-rmdir "$(DESTDIR)$(PREFIX)/share/doc/korval" 2>/dev/null

# The Debian package, built with Debian's compiler and linker flags; the
# .deb lands in $(DEB_BUILD).
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DKORVAL_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@ls $(DEB_BUILD)/korval_*.deb

clean:
	rm -rf build build-asan build-fuzz build-deb demo-box
