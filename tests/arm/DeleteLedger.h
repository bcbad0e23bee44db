// DeleteLedger: sees, in any build, a heap block deleted twice. While a ledger is open
// every block that operator new makes is listed; a delete of a listed block is held back
// (so no address is reused while the ledger is open) and a second delete of it is
// counted instead of reaching free(). Closing the ledger frees the held blocks. (Blocks
// left live are not counted: process-wide bookkeeping, such as the low arena's free
// list, legitimately outlives a machine.)
//
// A test binary that uses it defines the global operator new and delete once, with
// DELETE_LEDGER_OPERATORS in one of its files (the nothrow forms too: a sanitizer's own
// would otherwise make blocks that these deletes hand to free()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

class DeleteLedger {
public:
    DeleteLedger() { Open(); }
    ~DeleteLedger() { Close(); }
    DeleteLedger(const DeleteLedger&) = delete;
    DeleteLedger& operator=(const DeleteLedger&) = delete;

    // Ends the listing and frees the held blocks.
    void Close()
    {
        if (!s_open.load())
            return;
        Lock();
        s_open.store(false);
        for (Slot& slot : s_slots) {
            if (slot.state == HELD)
                std::free(slot.block);
            slot = Slot{nullptr, EMPTY};
        }
        Unlock();
    }
    // Deletes of a block already deleted.
    int DoubleDeletes() const { return s_double_deletes; }

    static void* New(std::size_t size)
    {
        void* block = std::malloc(size != 0 ? size : 1);
        if (block == nullptr)
            throw std::bad_alloc();
        if (s_open.load(std::memory_order_relaxed)) {
            Lock();
            if (s_open.load(std::memory_order_relaxed)) {
                Slot* slot = Find(block, true);
                if (slot != nullptr)
                    *slot = Slot{block, LIVE};
            }
            Unlock();
        }
        return block;
    }

    static void* TryNew(std::size_t size) noexcept
    {
        try {
            return New(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    static void Delete(void* block)
    {
        if (block == nullptr)
            return;
        if (s_open.load(std::memory_order_relaxed)) {
            Lock();
            Slot* slot = s_open.load(std::memory_order_relaxed) ? Find(block, false) : nullptr;
            if (slot != nullptr) {
                if (slot->state == HELD)
                    ++s_double_deletes;
                slot->state = HELD;
                Unlock();
                return;
            }
            Unlock();
        }
        std::free(block);
    }

private:
    enum : uint8_t { EMPTY, LIVE, HELD };
    struct Slot {
        void* block;
        uint8_t state;
    };
    static constexpr size_t SLOTS = 1 << 16;

    void Open()
    {
        Lock();
        s_double_deletes = 0;
        s_open.store(true);
        Unlock();
    }

    // The slot of block, or with `insert` the empty slot it goes into; null when the
    // table is full (the block then goes unlisted).
    static Slot* Find(void* block, bool insert)
    {
        size_t i = (reinterpret_cast<uintptr_t>(block) >> 4) % SLOTS;
        for (size_t n = 0; n < SLOTS; ++n, i = (i + 1) % SLOTS) {
            Slot& slot = s_slots[i];
            if (slot.state == EMPTY)
                return insert ? &slot : nullptr;
            if (slot.block == block)
                return &slot;
        }
        return nullptr;
    }

    static void Lock()
    {
        while (s_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    static void Unlock() { s_lock.clear(std::memory_order_release); }

    static inline std::atomic<bool> s_open{false};
    static inline std::atomic_flag s_lock = ATOMIC_FLAG_INIT;
    static inline Slot s_slots[SLOTS];
    static inline int s_double_deletes = 0;
};

#define DELETE_LEDGER_OPERATORS                                                                                        \
    void* operator new(std::size_t size) { return DeleteLedger::New(size); }                                           \
    void* operator new[](std::size_t size) { return DeleteLedger::New(size); }                                         \
    void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return DeleteLedger::TryNew(size); }        \
    void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return DeleteLedger::TryNew(size); }      \
    void operator delete(void* block) noexcept { DeleteLedger::Delete(block); }                                        \
    void operator delete[](void* block) noexcept { DeleteLedger::Delete(block); }                                      \
    void operator delete(void* block, std::size_t) noexcept { DeleteLedger::Delete(block); }                           \
    void operator delete[](void* block, std::size_t) noexcept { DeleteLedger::Delete(block); }
