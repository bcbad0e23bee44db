// The watch registry. Entries keep only the variable's address and read it at the moment
// the status window asks; the reset of a reset-on-read watch is the same atomic access
// as the read (an exchange), so no count is lost between the two.
#include "framework/WatchRegistry.h"

#include <cstdio>
#include <cstring>

namespace {

// Not owned: SetInstance swaps the pointer without deleting the previous registry, and the
// destructor clears it only while it still names the registry being destroyed.
std::atomic<WatchRegistry*> s_instance{nullptr};

} // namespace

// The owner is dereferenced here for its class name, so it must be alive at registration. A null
// short name becomes an empty string, because std::string must not be built from a null pointer.
WatchEntry::WatchEntry(Component* owner, const char* short_name, uint32_t flags)
    : m_owner(owner), m_short_name(short_name != nullptr ? short_name : ""), m_flags(flags)
{
    m_value[0] = '\0';
    ComponentClassRecord* component_class = owner != nullptr ? owner->Record()->component_class : nullptr;
    const char* class_name = component_class != nullptr ? component_class->class_name : nullptr;
    // snprintf cuts a long name at 127 characters and always terminates it.
    std::snprintf(m_full_name, sizeof m_full_name, "%s:%s", class_name != nullptr ? class_name : "Unnamed",
                  m_short_name.c_str());
}

WatchEntry::~WatchEntry() = default;

WatchInt::WatchInt(Component* owner, const char* short_name, std::atomic<int32_t>* variable, uint32_t flags)
    : WatchEntry(owner, short_name, flags), m_variable(variable)
{
}

const char* WatchInt::FormatValue()
{
    // With ResetOnRead a count of 7 formats as "7" and the next read starts from 0. Relaxed order
    // is enough for the number itself but orders no other data.
    const int32_t value = (Flags() & WatchFlags::ResetOnRead) != 0 ? m_variable->exchange(0, std::memory_order_relaxed)
                                                                   : m_variable->load(std::memory_order_relaxed);
    // The cast gives %x the unsigned argument it requires, so -1 prints as 0xffffffff.
    if ((Flags() & WatchFlags::Hex) != 0)
        std::snprintf(m_value, sizeof m_value, "0x%x", static_cast<uint32_t>(value));
    else
        std::snprintf(m_value, sizeof m_value, "%d", value);
    return m_value;
}

WatchUnsigned::WatchUnsigned(Component* owner, const char* short_name, std::atomic<uint32_t>* variable,
                             uint32_t flags)
    : WatchEntry(owner, short_name, flags), m_variable(variable)
{
}

const char* WatchUnsigned::FormatValue()
{
    // The two flags work independently: with both set, 255 formats as "0xff" and the variable
    // becomes 0.
    const uint32_t value = (Flags() & WatchFlags::ResetOnRead) != 0
                               ? m_variable->exchange(0, std::memory_order_relaxed)
                               : m_variable->load(std::memory_order_relaxed);
    std::snprintf(m_value, sizeof m_value, (Flags() & WatchFlags::Hex) != 0 ? "0x%x" : "%u", value);
    return m_value;
}

WatchRegistry::~WatchRegistry()
{
    WatchRegistry* self = this;
    // The exchange succeeds only if this registry is the current one, so destroying an older
    // registry leaves its replacement reachable.
    s_instance.compare_exchange_strong(self, nullptr);
    DeleteEntries();
}

int WatchRegistry::Finalise()
{
    DeleteEntries();
    return 1;
}

void WatchRegistry::SelectWatch(const char*) {}
void WatchRegistry::DeselectWatch(const char*) {}

void WatchRegistry::AddInt(Component* owner, const char* short_name, std::atomic<int32_t>* variable, uint32_t flags)
{
    // The list holds a bare pointer; the registry owns the entry until DeleteEntries.
    m_entries.Add(new WatchInt(owner, short_name, variable, flags));
}

void WatchRegistry::AddUnsigned(Component* owner, const char* short_name, std::atomic<uint32_t>* variable,
                                uint32_t flags)
{
    m_entries.Add(new WatchUnsigned(owner, short_name, variable, flags));
}

WatchEntry* WatchRegistry::FindEntry(const char* full_name)
{
    // strcmp needs a real string, so null counts as not found.
    if (full_name == nullptr)
        return nullptr;
    for (int i = 0; i < m_entries.Count(); ++i)
        if (std::strcmp((*m_entries.At(i))->FullName(), full_name) == 0)
            return *m_entries.At(i);
    return nullptr;
}

WatchRegistry* WatchRegistry::Instance()
{
    return s_instance.load();
}

void WatchRegistry::SetInstance(WatchRegistry* registry)
{
    s_instance.store(registry);
}

void WatchRegistry::DeleteEntries()
{
    for (int i = 0; i < m_entries.Count(); ++i)
        delete *m_entries.At(i);
    // Clearing drops the dangling pointers, so the destructor can run this again after Finalise
    // without a double delete. Entries and value texts handed out earlier are invalid from here
    // on.
    m_entries.Clear();
}
