// CArchimedesStatusBar: the main frame's status bar. Besides the message area on the
// left it has ten slots; panes (StatusPane components any module may own) take slots
// from the right end inwards (or from the left), the bar drives them from a one-second
// timer and repaints the slots they ask for.
//
// The three panes of the emulator read the system clock's counters and the renderer's
// frame counter, which the emulation thread raises and the panes read and zero with
// single atomic exchanges (what arrives between the two is not lost).
#pragma once

#include <atomic>
#include <cstdint>

#include <QStatusBar>

#include "framework/Component.h"
#include "framework/PointerList.h"

class QPainter;
class QRect;
class CArchimedesStatusBar;

// Frames ended by the renderer, drawn or not; surface locks that failed.
extern std::atomic<uint32_t> FrameCounter;
extern std::atomic<uint32_t> LockFailureCounter;

class StatusPane : public Component {
public:
    StatusPane(uint32_t pane_id, int width) : m_pane_id(pane_id), m_width(width) {}

    // Asks the bar to repaint this pane's slot; any thread.
    virtual void PostUpdate();
    // Sets the slot's text and repaints it at once.
    virtual void SetText(const char* text);
    // Draws over the slot's text; nothing in the base.
    virtual void Draw(QPainter* painter, const QRect& rect);
    // Called once a second with the milliseconds since the last call; nonzero asks for
    // the slot to be repainted.
    virtual int Update(uint32_t elapsed_ms);

    int Slot() const { return m_slot; }
    int Width() const { return m_width; }
    CArchimedesStatusBar* Bar() const { return m_bar; }
    void Attach(CArchimedesStatusBar* bar, int slot) { m_bar = bar; m_slot = slot; }

private:
    int m_slot = -1;
    uint32_t m_pane_id;
    int m_width;
    CArchimedesStatusBar* m_bar = nullptr;
};

// "Mips: %.2f": instructions executed per microsecond.
class MipsPane : public StatusPane {
public:
    explicit MipsPane(std::atomic<int32_t>* executed) : StatusPane(59143, 60), m_executed(executed) {}
    int Update(uint32_t elapsed_ms) override;

private:
    std::atomic<int32_t>* m_executed;
};

// "Fps: %d": frames the renderer ended per second.
class FpsPane : public StatusPane {
public:
    FpsPane() : StatusPane(59142, 35) {}
    int Update(uint32_t elapsed_ms) override;
};

// "Sys: %.1f": emulated ticks against host time, 24.0 at real speed.
class SysPane : public StatusPane {
public:
    explicit SysPane(std::atomic<int32_t>* ticks) : StatusPane(59144, 45), m_ticks(ticks) {}
    int Update(uint32_t elapsed_ms) override;

private:
    std::atomic<int32_t>* m_ticks;
};

class CArchimedesStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int SLOTS = 10;

    explicit CArchimedesStatusBar(QWidget* parent);
    // Takes every pane off the global list, then deletes it.
    ~CArchimedesStatusBar() override;

    // Gives the pane the next right (or left) slot, lists it globally and returns the
    // slot; -1 (the pane not added) when the slots have run out.
    int AddPane(StatusPane* pane, bool right_aligned);
    // The timer's work (Tick reads the host's counter; tests hand their own).
    void Tick();
    void TickAt(uint64_t counter, uint64_t frequency);
    // Repaint one slot (the queued end of PostUpdate).
    void InvalidateSlot(int slot);
    void SetSlotText(int slot, const QString& text);
    QString SlotText(int slot) const;
    QWidget* SlotWidget(int slot) const;
    int PaneCount() const { return m_panes.Count(); }

    // The process's status bar, or null.
    static CArchimedesStatusBar* Instance();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class PaneSlot;
    StatusPane* PaneInSlot(int slot) const;

    PointerList<StatusPane> m_panes;
    int m_next_right = SLOTS - 1;
    int m_next_left = 0;
    uint64_t m_last_counter = 0;
    QWidget* m_slots[SLOTS] = {};
    int m_timer = 0;
};
