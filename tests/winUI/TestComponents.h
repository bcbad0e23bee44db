// A model component for the front-end tests: it records the lifecycle hooks it gets,
// with the emulation thread's state at each (Rest or Running), can publish "FloppyImage", answer the quit
// query as told, and make a blocking call into the user-interface thread from a
// scheduled event on the emulation thread, as the renderer does.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Component.h"
#include "framework/Scheduler.h"

struct RecorderLog {
    static RecorderLog& Get()
    {
        static RecorderLog log;
        return log;
    }
    void Add(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> taken;
        taken.swap(entries);
        return taken;
    }
    std::mutex mutex;
    std::vector<std::string> entries;
    std::atomic<int> query_quit_answer{1};
    std::atomic<bool> call_queued{false};
    std::atomic<int> calls_done{0};
};

class Recorder : public Component {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    ~Recorder() override;
    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int PostReset() override;
    int QueryQuit() override;

private:
    struct FloppyImage {
        InterfaceRecord head;
        uint32_t (*ChangeImage)(FloppyImage* record, const char* path);
    };
    static uint32_t ChangeImage(FloppyImage* record, const char* path);
    static uint32_t BlockingCall(EventRecord* record, uint32_t lateness);
    void Note(const char* hook);

    FloppyImage m_floppy{};
    EventRecord m_event{};
    SchedulerRecord* m_scheduler = nullptr;
    int m_blocking = 0;
};
