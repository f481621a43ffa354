# 64-bit ARM (a Raspberry Pi 3, 4 or 5 under a 64-bit system): little
# endian, unsigned char.
set(KORVAL_CROSS_ARCH arm64)
set(KORVAL_CROSS_TRIPLET aarch64-linux-gnu)
set(KORVAL_CROSS_PROCESSOR aarch64)
set(KORVAL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
