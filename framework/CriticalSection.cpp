/*
 * Wraps the platform's recursive lock; an entry made by the constructor needs its own Leave.
 */
#include "framework/CriticalSection.h"

#include "platform/Sync.h"

CriticalSection::CriticalSection(int enter_at_once) : m_lock(std::make_unique<platform::RecursiveLock>())
{
    if (enter_at_once != 0)
        m_lock->Lock();
}

// Defined here, where RecursiveLock is a complete type, because unique_ptr must delete it.
CriticalSection::~CriticalSection() = default;

void CriticalSection::Enter()
{
    m_lock->Lock();
}

void CriticalSection::Leave()
{
    m_lock->Unlock();
}

int CriticalSection::TryEnter()
{
    return m_lock->TryLock() ? 1 : 0;
}
