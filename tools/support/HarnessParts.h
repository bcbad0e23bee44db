// The parts around every machine a test or a benchmark builds: a manager with nothing to
// load, a console that keeps what it is given, and a guard that gives the module's
// binding back when the machine goes.
#pragma once

#include <string>
#include <vector>

#include "framework/ComponentManager.h"
#include "framework/Console.h"
#include "framework/Module.h"

// Keeps every text handed to Write, one entry per call (tests compare and clear the
// entries); All gives the whole text.
class RecordingConsole : public Console {
public:
    void Write(const char* text) override { writes.push_back(text); }
    std::string All() const
    {
        std::string all;
        for (const std::string& w : writes)
            all += w;
        return all;
    }
    std::vector<std::string> writes;
};

// A manager with nothing to load.
class TestManager : public ComponentManager {
public:
    void ScanPlugins() override {}
};

// Restores the module's manager, index and console when it goes.
class ModuleGuard {
public:
    ModuleGuard() : m_saved(ThisModule()) {}
    ~ModuleGuard()
    {
        ThisModule().manager = m_saved.manager;
        ThisModule().module_index = m_saved.module_index;
        ThisModule().console = m_saved.console;
    }
    ModuleGuard(const ModuleGuard&) = delete;
    ModuleGuard& operator=(const ModuleGuard&) = delete;

    // Leaves the module unbound and without a console.
    static void Unbind()
    {
        ThisModule().manager = nullptr;
        ThisModule().module_index = 0;
        ThisModule().console = nullptr;
    }

private:
    ModuleState m_saved;
};
