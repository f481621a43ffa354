// Code addresses and the memory image, relative to the executable's load
// address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

uintptr_t LoadAddress();

// The address relative to the load address, as a 32-bit value.
uint32_t RelativeAddress(const void* address);

// Return addresses of the active routines, innermost first, starting with
// the caller of the routine that calls CaptureBacktrace (the first entry is
// that routine's return address, skip drops further ones). At most max
// entries.
std::vector<void*> CaptureBacktrace(int skip, int max);

// True when the return address lies inside the program's entry routine
// "main" (the byte before it is taken, so a last call counts too).
bool AddressInMain(const void* address);

// Copies size bytes of this process's memory from the load address + offset
// on; bytes that cannot be read are zero.
void ReadOwnMemory(size_t offset, unsigned char* dest, size_t size);

}  // namespace platform
