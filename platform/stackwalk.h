// Code addresses and the memory image, relative to the executable's load
// address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

uintptr_t LoadAddress();

// The address relative to the load address, as a 32-bit value.
uint32_t RelativeAddress(const void* address);

// Loads what taking a backtrace needs (glibc loads the unwinder from a file
// on first use), so that CaptureBacktrace works later with no descriptor and
// no heap left. Called once at the start, before any file is opened.
void PrepareBacktrace();

// Return addresses of the active routines, innermost first, starting with
// the caller of the routine that calls CaptureBacktrace (the first entry is
// that routine's return address, skip drops further ones). At most max
// entries. Allocates nothing: the view points into one buffer of this module,
// valid until the next call; one thread at a time (the run's end).
std::span<void* const> CaptureBacktrace(int skip, int max);

// True when the return address lies inside the program's entry routine
// "main" (the byte before it is taken, so a last call counts too).
bool AddressInMain(const void* address);

// Copies size bytes of this process's memory from the load address + offset
// on; bytes that cannot be read are zero.
void ReadOwnMemory(size_t offset, unsigned char* dest, size_t size);

}  // namespace platform
