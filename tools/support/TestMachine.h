// The machine harness that the tests of every folder, and the Risc PC the tests and
// benchmarks share, build on: a bound manager, a console that keeps what it is given, one
// settings store, and a machine made here (components added with Add) or built from a
// model file (Adopt). StartTo runs the lifecycle up to a chosen step as the front end
// runs it; Find looks records up; Down (also run by the destructor) takes the machine
// back down through the steps it reached and deletes it.
#pragma once

#include <vector>

#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "tools/support/HarnessParts.h"

namespace test_machine {

// The lifecycle steps a test machine can be started to, in the order they run.
enum class Step { Built, Initialised, Connected, Reset, Started };

template <typename Manager = TestManager>
class TestMachine {
public:
    // An empty machine of that name made current; with `make` false the test adopts one
    // built elsewhere.
    explicit TestMachine(const char* name = "Test machine", bool make = true)
    {
        if (make)
            Adopt(new Machine(name));
    }
    ~TestMachine() { Down(); }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // Takes a machine built elsewhere (from a model file) and makes it current.
    void Adopt(Machine* built)
    {
        machine = built;
        step = Step::Built;
        manager.SetCurrentMachine(machine);
    }

    // Lists a component on the machine under its class, reading the shared settings.
    template <typename T>
    T* Add(T* component)
    {
        component->Record()->component_class = component->GetClass();
        machine->AddComponent(component->Record(), 0, &settings);
        return component;
    }
    // Lists a host component on the manager's global list until Down.
    template <typename T>
    T* AddGlobal(T* component)
    {
        component->Record()->component_class = component->GetClass();
        manager.AddGlobalComponent(component->Record());
        m_globals.push_back(component->Record());
        return component;
    }

    // Runs Initialise, Connect, Reset (with PostReset) and Start in turn, from the step
    // reached up to `target`.
    void StartTo(Step target)
    {
        while (step < target) {
            switch (step) {
            case Step::Built: machine->Initialise(); break;
            case Step::Initialised: machine->Connect(); break;
            case Step::Connected: machine->Reset(); break;
            case Step::Reset: machine->Start(); break;
            case Step::Started: break;
            }
            step = static_cast<Step>(static_cast<int>(step) + 1);
        }
    }
    bool Reached(Step s) const { return step >= s; }

    template <typename R>
    R* Find(const char* name, uint32_t n = 0)
    {
        return RecordCast<R>(manager.FindInterface(name, n));
    }

    // Takes the machine back down to `target`: Stop, Disconnect and Finalise undo
    // Start, Connect and Initialise, each only when its step was reached.
    void StopTo(Step target)
    {
        if (Reached(Step::Started) && target < Step::Started)
            machine->Stop();
        if (Reached(Step::Connected) && target < Step::Connected)
            machine->Disconnect();
        if (Reached(Step::Initialised) && target < Step::Initialised)
            machine->Finalise();
        if (target < step)
            step = target < Step::Connected ? target : Step::Connected;
    }

    // StopTo(Built), then the global components leave and the machine is deleted.
    // Nothing without a machine.
    void Down()
    {
        if (machine == nullptr)
            return;
        StopTo(Step::Built);
        for (ComponentRecord* global : m_globals)
            manager.RemoveGlobalComponent(global);
        m_globals.clear();
        manager.SetCurrentMachine(nullptr);
        delete machine;
        machine = nullptr;
        step = Step::Built;
    }

    ModuleGuard guard;
    Manager manager;
    RecordingConsole console;
    ConfigStore settings;
    Machine* machine = nullptr;
    Step step = Step::Built;

private:
    std::vector<ComponentRecord*> m_globals;
};

} // namespace test_machine
