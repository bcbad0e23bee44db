// One address-space reservation below 2 GB, made PROT_NONE and committed block by block.
// MAP_32BIT asks the kernel for the low 2 GB (it searches 1-2 GB); when that fails we
// probe fixed hints between 256 MB and 1 GB with MAP_FIXED_NOREPLACE, which never
// replaces an existing mapping.
#include "platform/LowArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr size_t TOTAL_BYTES = LOW_READ_WRITE_BYTES + LOW_EXECUTE_BYTES;

struct Pool {
    uintptr_t base = 0;
    size_t size = 0;
    int protection = 0;
    std::map<uintptr_t, size_t> free;  // start -> length, coalesced
};

struct Arena {
    std::mutex mutex;
    uintptr_t base = 0;
    Pool pools[2];
    std::map<uintptr_t, std::pair<size_t, int>> live;  // start -> (length, pool)
    bool tried = false;
};

// The reservation's start, set once; read without the lock by the address checks.
std::atomic<uintptr_t> s_base{0};

Arena& TheArena()
{
    static Arena* arena = new Arena;  // never destroyed: blocks may outlive statics
    return *arena;
}

bool Fits(void* p)
{
    auto start = reinterpret_cast<uintptr_t>(p);
    return p != MAP_FAILED && start != 0 && start + TOTAL_BYTES <= LOW_LIMIT;
}

void* MapReservation()
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void* p = mmap(nullptr, TOTAL_BYTES, PROT_NONE, flags | MAP_32BIT, -1, 0);
    if (Fits(p))
        return p;
    if (p != MAP_FAILED)
        munmap(p, TOTAL_BYTES);
    for (uintptr_t hint = 0x10000000u; hint + TOTAL_BYTES <= LOW_LIMIT && hint <= 0x3FFFFFFFu;
         hint += 0x01000000u) {
        p = mmap(reinterpret_cast<void*>(hint), TOTAL_BYTES, PROT_NONE,
                 flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == reinterpret_cast<void*>(hint))
            return p;
        if (p != MAP_FAILED)
            munmap(p, TOTAL_BYTES);  // an old kernel took the flag as a mere hint
    }
    return nullptr;
}

bool ReserveLocked(Arena& arena)
{
    if (arena.base != 0)
        return true;
    if (arena.tried)
        return false;
    arena.tried = true;
    void* p = MapReservation();
    if (p == nullptr) {
        std::fprintf(stderr, "Unable to reserve %zu bytes of memory below 2 GB\n", TOTAL_BYTES);
        return false;
    }
    arena.base = reinterpret_cast<uintptr_t>(p);
    s_base.store(arena.base);
    Pool& rw = arena.pools[0];
    rw.base = arena.base;
    rw.size = LOW_READ_WRITE_BYTES;
    rw.protection = PROT_READ | PROT_WRITE;
    rw.free[rw.base] = rw.size;
    Pool& rwx = arena.pools[1];
    rwx.base = arena.base + LOW_READ_WRITE_BYTES;
    rwx.size = LOW_EXECUTE_BYTES;
    rwx.protection = PROT_READ | PROT_WRITE | PROT_EXEC;
    rwx.free[rwx.base] = rwx.size;
    return true;
}

[[noreturn]] void Fail(const char* what, const void* p)
{
    std::fprintf(stderr, "Low arena: %s (%p)\n", what, p);
    std::abort();
}

} // namespace

bool ReserveLowArena()
{
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> lock(arena.mutex);
    return ReserveLocked(arena);
}

void* LowAllocate(size_t bytes, LowPool which)
{
    if (bytes == 0)
        bytes = 1;
    if (bytes > TOTAL_BYTES)
        return nullptr;
    const size_t length = (bytes + LOW_PAGE - 1) & ~(LOW_PAGE - 1);
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> lock(arena.mutex);
    if (!ReserveLocked(arena))
        return nullptr;
    const int index = which == LowPool::ReadWrite ? 0 : 1;
    Pool& pool = arena.pools[index];
    for (auto it = pool.free.begin(); it != pool.free.end(); ++it) {
        if (it->second < length)
            continue;
        const uintptr_t start = it->first;
        const size_t rest = it->second - length;
        pool.free.erase(it);
        if (rest != 0)
            pool.free[start + length] = rest;
        if (mprotect(reinterpret_cast<void*>(start), length, pool.protection) != 0) {
            // Give the range back; the host refused the protection (e.g. no execute).
            pool.free[start] = length;
            return nullptr;
        }
        arena.live[start] = {length, index};
        return reinterpret_cast<void*>(start);
    }
    return nullptr;
}

void LowFree(void* block)
{
    if (block == nullptr)
        return;
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> lock(arena.mutex);
    auto found = arena.live.find(reinterpret_cast<uintptr_t>(block));
    if (found == arena.live.end())
        Fail("freeing a block that is not allocated", block);
    const uintptr_t start = found->first;
    const size_t length = found->second.first;
    Pool& pool = arena.pools[found->second.second];
    arena.live.erase(found);
    // Dropping the pages makes them read as zero when the range is handed out again.
    madvise(block, length, MADV_DONTNEED);
    mprotect(block, length, PROT_NONE);
    auto [it, inserted] = pool.free.emplace(start, length);
    (void)inserted;
    auto next = std::next(it);
    if (next != pool.free.end() && it->first + it->second == next->first) {
        it->second += next->second;
        pool.free.erase(next);
    }
    if (it != pool.free.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second == it->first) {
            prev->second += it->second;
            pool.free.erase(it);
        }
    }
}

bool InLowArena(const void* p, size_t bytes)
{
    const uintptr_t base = s_base.load(std::memory_order_relaxed);
    if (base == 0)
        return false;
    const auto start = reinterpret_cast<uintptr_t>(p);
    return start >= base && bytes <= TOTAL_BYTES && start - base <= TOTAL_BYTES - bytes;
}

uint32_t LowAddress(const void* p)
{
    const auto value = reinterpret_cast<uintptr_t>(p);
    if (value >= LOW_LIMIT)
        Fail("host address does not fit in 32 bits", p);
    return static_cast<uint32_t>(value);
}

uint32_t LowAddressOrZero(const void* p)
{
    return InLowArena(p) ? LowAddress(p) : 0;
}

} // namespace platform
