// PointerList: the growable array of pointers in which components keep their clients,
// entries and children. It keeps insertion order, grows by doubling from 2 and never
// shrinks, and does not own what its elements point to. It takes no lock: a list shared
// between threads is guarded by its owner's CriticalSection.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

template <typename T = void>
class PointerList {
public:
    PointerList() : m_items(Allocate(2)), m_count(0), m_capacity(2) {}
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;
    virtual ~PointerList() { delete[] m_items; }

    // Appends at the end, doubling the array first when it is full.
    void Add(T* item)
    {
        if (m_count == m_capacity) {
            T** grown = Allocate(m_capacity * 2);
            for (int i = 0; i < m_count; ++i)
                grown[i] = m_items[i];
            delete[] m_items;
            m_items = grown;
            m_capacity *= 2;
        }
        m_items[m_count++] = item;
    }

    // Removes the first element equal to item, moving the later ones down a place;
    // 1 when one was removed, 0 when none was equal.
    int Remove(T* item)
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i] == item) {
                for (int j = i + 1; j < m_count; ++j)
                    m_items[j - 1] = m_items[j];
                --m_count;
                return 1;
            }
        }
        return 0;
    }

    // Empties the list; the array stays for reuse.
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

    // The address of element `index` (0 <= index < Count(); not checked).
    T** At(int index) { return &m_items[index]; }
    T* const* At(int index) const { return &m_items[index]; }

private:
    static T** Allocate(int capacity)
    {
        T** items = new (std::nothrow) T*[capacity];
        if (items == nullptr) {
            std::fprintf(stderr, "PointerList: out of memory growing to %d elements\n", capacity);
            std::abort();
        }
        return items;
    }

    T** m_items;
    int m_count;
    int m_capacity;
};
