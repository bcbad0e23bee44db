// Shared pieces of the host sound and input tests: a sound sink that keeps its buffer in
// memory with cursors the test moves, a scheduler that records its events and a "WinUI"
// stand-in, all for machines built with the bus harness; and a widget given the keyboard.
#pragma once

#include <cstring>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "../framework/BusHarness.h"
#include "framework/Scheduler.h"
#include "winUI/SoundSink.h"
#include "winUI/WinUIRecords.h"
#include "tools/support/Liveness.h"

class FakeSoundSink : public SoundSink {
public:
    bool Open() override { return open = can_open; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    bool CreateBuffer(uint32_t bytes) override
    {
        buffer.assign(bytes, 0);
        return true;
    }
    void ReleaseBuffer() override { buffer.clear(); }
    bool HasBuffer() const override { return !buffer.empty(); }
    void Play() override { playing = true; }
    void Stop() override { playing = false; }
    bool GetPositions(uint32_t* p, uint32_t* w) override
    {
        *p = play;
        *w = write;
        return true;
    }
    bool SetFrequency(uint32_t hz) override
    {
        if (hz < 100 || hz > 200000)
            return false;
        frequency = hz;
        return true;
    }
    bool GetFrequency(uint32_t* hz) override
    {
        *hz = frequency;
        return true;
    }
    bool Write(uint32_t offset, const uint8_t* data, uint32_t length) override
    {
        writes.push_back({offset, length});
        for (uint32_t i = 0; i < length; ++i)
            buffer[(offset + i) % buffer.size()] = data[i];
        return true;
    }
    void Clear() override
    {
        std::fill(buffer.begin(), buffer.end(), 0);
        ++clears;
    }
    void Format(int* bits, int* channels, int* rate) const override
    {
        *bits = 16;
        *channels = 2;
        *rate = 44100;
    }

    struct Written {
        uint32_t offset;
        uint32_t length;
    };
    bool can_open = true;
    bool open = false;
    bool playing = false;
    uint32_t play = 0;
    uint32_t write = 0;
    uint32_t frequency = 22050;
    int clears = 0;
    std::vector<uint8_t> buffer;
    std::vector<Written> writes;
};

// "Scheduler": records AddEvent and CancelEvent; time passes only when a test runs the
// event itself. GetTime answers `now`.
class FakeScheduler : public Component {
public:
    FakeScheduler()
    {
        record = {};
        record.head = {sizeof record, "Scheduler", this};
        record.GetTime = [](SchedulerRecord* r) -> uint64_t { return Self(r)->now; };
        record.AddEvent = [](SchedulerRecord* r, EventRecord* event, uint32_t delay) -> uint32_t {
            Self(r)->events.push_back(event);
            Self(r)->delays.push_back(delay);
            event->slot = 1;
            return 1;
        };
        record.PostMessageDelayed = [](SchedulerRecord* r, uint32_t delay, ComponentRecord* target, uint32_t a,
                                       uint32_t b) -> uint32_t {
            Self(r)->delayed.push_back({delay, target, a, b});
            return 1;
        };
        record.CancelEvent = [](SchedulerRecord* r, EventRecord* event) -> uint32_t {
            auto& events = Self(r)->events;
            ++Self(r)->cancels;
            for (auto it = events.begin(); it != events.end(); ++it)
                if (*it == event) {
                    events.erase(it);
                    event->slot = 0;
                    return 1;
                }
            return 0;
        };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    bool Queued(EventRecord* event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    SchedulerRecord record;
    uint64_t now = 0;
    std::vector<EventRecord*> events;
    std::vector<uint32_t> delays;
    struct Delayed {
        uint32_t delay;
        ComponentRecord* target;
        uint32_t a, b;
    };
    std::vector<Delayed> delayed;
    int cancels = 0;

private:
    static FakeScheduler* Self(SchedulerRecord* r) { return static_cast<FakeScheduler*>(r->head.owner); }
};

// "WinUI" with a settable main window and view; the other operations do nothing.
class FakeWinUI : public Component {
public:
    FakeWinUI()
    {
        record = {};
        record.head = {sizeof record, "WinUI", this};
        record.FrameWindow = [](WinUIRecord* r) { return static_cast<FakeWinUI*>(r->head.owner)->frame; };
        record.ViewWindow = [](WinUIRecord* r) { return static_cast<FakeWinUI*>(r->head.owner)->view; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    WinUIRecord record;
    QWidget* frame = nullptr;
    QWidget* view = nullptr;
};

// Shows the widget's window, makes it the active window and gives the widget the focus,
// as a user clicking into the picture does: keys reach the guest only while the picture
// has the keyboard. False when the window did not become active within the liveness bound.
inline bool GiveKeyboard(QWidget* widget)
{
    QWidget* window = widget->window();
    window->show();
    window->activateWindow();
    widget->setFocus();
    QElapsedTimer timer;
    timer.start();
    while (!window->isActiveWindow() || QApplication::focusWidget() != widget) {
        if (timer.elapsed() > LIVENESS_MS)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
