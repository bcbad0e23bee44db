// Test fixtures shared by the framework tests: a component that records the hooks it
// receives, and (from tools/support, which the tools and benchmarks share too) a console
// that keeps what it is given, a manager with nothing to load and a guard that restores
// the module's binding after a test.
#pragma once

#include <string>
#include <vector>

#include "framework/Component.h"
#include "tools/support/HarnessParts.h"

// Every hook appends "<name>:<hook>" to the shared log and answers `result`.
class RecordingComponent : public Component {
public:
    explicit RecordingComponent(std::string name = "c", std::vector<std::string>* log = nullptr)
        : m_name(std::move(name)), m_log(log) {}
    ~RecordingComponent() override { Note("Destroy"); }

    int Initialise() override { Note("Initialise"); return initialise_result; }
    int Connect() override { Note("Connect"); return result; }
    int Disconnect() override { Note("Disconnect"); return result; }
    int Finalise() override { Note("Finalise"); return result; }
    int Start() override { Note("Start"); return result; }
    int Stop() override { Note("Stop"); return result; }
    int Reset() override { Note("Reset"); return result; }
    int PostReset() override { Note("PostReset"); return result; }
    int QueryQuit() override { Note("QueryQuit"); return result; }
    void Message(uint32_t a, uint32_t b) override
    {
        Note("Message(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }

    int result = 1;
    int initialise_result = 1;

protected:
    void Note(const std::string& what)
    {
        if (m_log != nullptr)
            m_log->push_back(m_name + ":" + what);
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};
