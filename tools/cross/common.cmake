# Cross build for a Debian target: the cross compiler g++-<triplet> with
# the target's libc and libstdc++ in /usr/<triplet>, the libraries the
# program links as the target's Debian packages unpacked into
# /opt/korval-cross/<arch> (tools/setup-deps.sh cross) or installed through
# multiarch (/usr/lib/<triplet>), and the programs run through qemu-user
# with the target's sysroot. Included by the per-target files beside it,
# which set KORVAL_CROSS_ARCH, KORVAL_CROSS_TRIPLET, KORVAL_CROSS_PROCESSOR
# and KORVAL_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KORVAL_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${KORVAL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVAL_CROSS_TRIPLET}-g++)

# Libraries and their CMake packages are searched below the target's roots
# first, then in the host's tree: there in the target's multiarch
# directories (lib/<triplet>) and the plain ones, never in the host's own
# (lib/x86_64-linux-gnu); header-only packages such as nlohmann-json come
# from /usr/share. Programs are the host's. The executables find the
# unpacked libraries by their build tree's RPATH.
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVAL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /opt/korval-cross/${KORVAL_CROSS_ARCH} /usr/${KORVAL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# qemu-user-static, or qemu-user's dynamic build; -L lets the target's
# dynamic loader and libraries be found.
find_program(KORVAL_CROSS_EMULATOR NAMES ${KORVAL_CROSS_QEMU}-static ${KORVAL_CROSS_QEMU}
             PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KORVAL_CROSS_EMULATOR)
  message(FATAL_ERROR "${KORVAL_CROSS_QEMU}-static not found (Debian package qemu-user-static, "
                      "installed by tools/setup-deps.sh cross)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVAL_CROSS_EMULATOR} -L /usr/${KORVAL_CROSS_TRIPLET})
