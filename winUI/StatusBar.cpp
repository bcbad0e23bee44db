// The status bar. Slot 0 is the message area at the left; slots 1 to 9 stand at the
// right in order, each as wide as its pane (unused ones take no room). Panes are
// components on the global list, so every broadcast reaches them; they ignore it.
//
// Checks and limits: a pane that finds no free slot is refused (-1)
// instead of running over the message area; panes leave the global list before they
// are deleted; the rates read and zero each counter in one atomic exchange.
#include "winUI/StatusBar.h"

#include <cstdio>

#include <QPainter>
#include <QTimerEvent>

#include "framework/ComponentManager.h"
#include "framework/Module.h"
#include "platform/Time.h"
#include "winUI/ViewFlags.h"

std::atomic<uint32_t> FrameCounter{0};
std::atomic<uint32_t> LockFailureCounter{0};

namespace {

CArchimedesStatusBar* s_bar = nullptr;

} // namespace

// One slot: its text, then whatever its pane draws over it.
class PaneSlot : public QWidget {
public:
    PaneSlot(CArchimedesStatusBar* bar, int slot) : QWidget(bar), m_bar(bar), m_slot(slot)
    {
        setObjectName(QString("Slot%1").arg(slot));
        setFixedWidth(1);
        setEnabled(false);
    }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        if (WindowFullScreen.load() == 0)
            if (StatusPane* pane = m_bar->PaneInSlot(m_slot))
                pane->Draw(&painter, rect());
    }

private:
    CArchimedesStatusBar* m_bar;
    int m_slot;
};

void StatusPane::PostUpdate()
{
    CArchimedesStatusBar* bar = m_bar;
    const int slot = m_slot;
    if (bar != nullptr)
        QMetaObject::invokeMethod(bar, [bar, slot] { bar->InvalidateSlot(slot); }, Qt::QueuedConnection);
}

void StatusPane::SetText(const char* text)
{
    if (m_bar != nullptr)
        m_bar->SetSlotText(m_slot, QString::fromUtf8(text));
}

void StatusPane::Draw(QPainter*, const QRect&) {}

int StatusPane::Update(uint32_t)
{
    return 0;
}

int MipsPane::Update(uint32_t elapsed_ms)
{
    const int32_t executed = m_executed->exchange(0, std::memory_order_relaxed);
    char text[64];
    std::snprintf(text, sizeof text, "Mips: %.2f", static_cast<double>(executed) / elapsed_ms * 0.001);
    SetText(text);
    return 0;
}

int FpsPane::Update(uint32_t elapsed_ms)
{
    const uint32_t frames = FrameCounter.exchange(0, std::memory_order_relaxed);
    LockFailureCounter.store(0, std::memory_order_relaxed);
    char text[64];
    std::snprintf(text, sizeof text, "Fps: %u", frames * 1000u / elapsed_ms);
    SetText(text);
    return 0;
}

int SysPane::Update(uint32_t elapsed_ms)
{
    const int32_t ticks = m_ticks->exchange(0, std::memory_order_relaxed);
    char text[64];
    std::snprintf(text, sizeof text, "Sys: %.1f", static_cast<double>(ticks) * 12 / elapsed_ms * 0.001);
    SetText(text);
    return 0;
}

CArchimedesStatusBar::CArchimedesStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("StatusBar");
    setSizeGripEnabled(false);
    for (int slot = 1; slot < SLOTS; ++slot) {
        auto* widget = new PaneSlot(this, slot);
        widget->hide();
        addPermanentWidget(widget);
        m_slots[slot] = widget;
    }
    auto* first = new PaneSlot(this, 0);
    first->hide();
    addWidget(first);
    m_slots[0] = first;
    m_timer = startTimer(1000);
    s_bar = this;
}

CArchimedesStatusBar::~CArchimedesStatusBar()
{
    if (s_bar == this)
        s_bar = nullptr;
    ComponentManager* manager = ComponentManager::FromRecord(ThisModule().manager);
    for (int i = 0; i < m_panes.Count(); ++i) {
        StatusPane* pane = *m_panes.At(i);
        if (manager != nullptr)
            manager->RemoveGlobalComponent(pane->Record());
        delete pane;
    }
    m_panes.Clear();
}

CArchimedesStatusBar* CArchimedesStatusBar::Instance()
{
    return s_bar;
}

int CArchimedesStatusBar::AddPane(StatusPane* pane, bool right_aligned)
{
    // The message area stands at the next left slot; panes never take it.
    if (m_next_right <= m_next_left)
        return -1;
    const int slot = right_aligned ? m_next_right-- : m_next_left++;
    m_panes.Add(pane);
    auto* widget = static_cast<PaneSlot*>(m_slots[slot]);
    widget->setFixedWidth(pane->Width());
    widget->setEnabled(true);
    widget->show();
    pane->Attach(this, slot);
    pane->AddGlobal();
    return slot;
}

StatusPane* CArchimedesStatusBar::PaneInSlot(int slot) const
{
    for (int i = 0; i < m_panes.Count(); ++i)
        if ((*m_panes.At(i))->Slot() == slot)
            return *m_panes.At(i);
    return nullptr;
}

void CArchimedesStatusBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        Tick();
    else
        QStatusBar::timerEvent(event);
}

void CArchimedesStatusBar::Tick()
{
    TickAt(platform::PerformanceCounter(), platform::PERFORMANCE_FREQUENCY);
}

void CArchimedesStatusBar::TickAt(uint64_t counter, uint64_t frequency)
{
    if (WindowFullScreen.load() != 0 || frequency == 0)
        return;
    const unsigned __int128 delta = counter - m_last_counter;
    const uint64_t elapsed = static_cast<uint64_t>(delta * 1000 / frequency);
    m_last_counter = counter;
    const uint32_t ms = static_cast<uint32_t>(elapsed);
    if (ms == 0)
        return;
    for (int i = 0; i < m_panes.Count(); ++i) {
        StatusPane* pane = *m_panes.At(i);
        if (pane->Update(ms) != 0 && WindowFullScreen.load() == 0)
            InvalidateSlot(pane->Slot());
    }
}

void CArchimedesStatusBar::InvalidateSlot(int slot)
{
    if (WindowFullScreen.load() == 0 && slot >= 0 && slot < SLOTS)
        m_slots[slot]->update();
}

void CArchimedesStatusBar::SetSlotText(int slot, const QString& text)
{
    if (slot < 0 || slot >= SLOTS)
        return;
    auto* widget = static_cast<PaneSlot*>(m_slots[slot]);
    widget->text = text;
    // The panes' widths are for a small font: a slot widens to its text, never narrows.
    const int needed = widget->fontMetrics().horizontalAdvance(text) + 6;
    if (needed > widget->width())
        widget->setFixedWidth(needed);
    widget->repaint();
}

QString CArchimedesStatusBar::SlotText(int slot) const
{
    return slot >= 0 && slot < SLOTS ? static_cast<PaneSlot*>(m_slots[slot])->text : QString();
}

QWidget* CArchimedesStatusBar::SlotWidget(int slot) const
{
    return slot >= 0 && slot < SLOTS ? m_slots[slot] : nullptr;
}
