# IBM Z: big endian, unsigned char.
set(KORVAL_CROSS_ARCH s390x)
set(KORVAL_CROSS_TRIPLET s390x-linux-gnu)
set(KORVAL_CROSS_PROCESSOR s390x)
set(KORVAL_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
