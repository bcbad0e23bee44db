// The low arena: memory that a 32-bit field or an absolute disp32 in generated code can
// address. One reservation below 0x80000000 holds two pools, read-write (guest state,
// RAM, VRAM, ROM images, page tables) and read-write-execute (translated code and its
// run-time routines). Every narrowing of a host pointer to 32 bits goes through
// LowAddress.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class LowPool { ReadWrite, ReadWriteExecute };

// Everything in the arena ends at or below this address, so that a u32 address and a
// sign-extended disp32 both reach it.
constexpr uintptr_t LOW_LIMIT = 0x80000000u;
constexpr size_t LOW_PAGE = 4096;
constexpr size_t LOW_READ_WRITE_BYTES = size_t{640} << 20;
constexpr size_t LOW_EXECUTE_BYTES = size_t{128} << 20;

// Makes the reservation if it is not made yet (the first allocation does so too);
// false when no room below LOW_LIMIT could be found. Safe from any thread.
bool ReserveLowArena();

// A block of at least `bytes` bytes (rounded up to whole pages), page aligned and
// zero-filled, from the pool; null when the pool has no room or the arena could not be
// reserved. Safe from any thread.
void* LowAllocate(size_t bytes, LowPool pool);

// Returns a block from LowAllocate to its pool; null is ignored. A pointer that is not
// the start of a live block is a programming error and stops the process.
void LowFree(void* block);

// True when [p, p + bytes) lies inside the arena's reservation.
bool InLowArena(const void* p, size_t bytes = 1);

// The pointer as a 32-bit value. A pointer at or above LOW_LIMIT cannot be narrowed:
// the process stops with a message naming it. Null gives 0.
uint32_t LowAddress(const void* p);

// The pointer as a 32-bit value when it lies inside the arena, else 0 (for callers
// that treat a foreign pointer as "no direct access").
uint32_t LowAddressOrZero(const void* p);

// The reverse of LowAddress.
inline void* FromLowAddress(uint32_t address)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

} // namespace platform
