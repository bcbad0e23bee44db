// The queue of blocking calls. A sender queues its call, posts a queued invocation to
// the application object (so an idle event loop runs it) and wakes a waiting
// user-interface thread (so a pause loop runs it); whichever comes first runs it.
#include "winUI/UiCalls.h"

#include <chrono>

#include <QCoreApplication>
#include <QThread>

UiCalls& UiCalls::Instance()
{
    static UiCalls calls;
    return calls;
}

bool UiCalls::OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

intptr_t UiCalls::Send(std::function<intptr_t()> call)
{
    if (OnUiThread())
        return call();
    Call item;
    item.call = std::move(call);
    std::unique_lock lock(m_mutex);
    m_calls.push_back(&item);
    ++m_wakes;
    m_changed.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [this] { RunPending(); }, Qt::QueuedConnection);
    m_changed.wait(lock, [&] { return item.done; });
    return item.result;
}

void UiCalls::RunPending()
{
    std::unique_lock lock(m_mutex);
    while (!m_calls.empty()) {
        Call* item = m_calls.front();
        m_calls.pop_front();
        lock.unlock();
        const intptr_t result = item->call();
        lock.lock();
        item->result = result;
        item->done = true;
        m_changed.notify_all();
    }
}

void UiCalls::WaitUntil(const std::function<bool()>& done)
{
    for (;;) {
        uint64_t wakes = 0;
        {
            std::lock_guard lock(m_mutex);
            wakes = m_wakes;
        }
        RunPending();
        if (done())
            return;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return m_wakes != wakes || !m_calls.empty(); });
    }
}

void UiCalls::Wake()
{
    std::lock_guard lock(m_mutex);
    ++m_wakes;
    m_changed.notify_all();
}
