// A small machine for the bus and device tests: a manager bound as module 0, a console
// that keeps what it is given, one settings store for every component and a Machine,
// with the lifecycle steps the model builder runs (a component whose Initialise fails is
// taken off the machine, its records withdrawn, and destroyed).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "platform/MessageBox.h"
#include "tools/support/TempFolder.h"

class BusMachine {
public:
    BusMachine()
    {
        machine = new Machine("Bus test");
        manager.SetCurrentMachine(machine);
        platform::SetMessageBoxHandler(&CaptureMessageBox);
        MessageBoxes().clear();
    }
    ~BusMachine()
    {
        Shutdown();
        manager.SetCurrentMachine(nullptr);
        delete machine;
        platform::SetMessageBoxHandler(nullptr);
    }
    BusMachine(const BusMachine&) = delete;
    BusMachine& operator=(const BusMachine&) = delete;

    // Lists the component with the model's settings (its class section, occurrence
    // `instance`).
    template <typename T>
    T* Add(T* component, uint32_t instance = 0)
    {
        component->Record()->component_class = component->GetClass();
        machine->AddComponent(component->Record(), instance, &settings);
        return component;
    }

    // Initialises every listed component in order; returns the number that failed.
    int Initialise()
    {
        int failed = 0;
        std::vector<ComponentRecord*> listed;
        for (int i = 0; i < machine->Components().Count(); ++i)
            listed.push_back(*machine->Components().At(i));
        for (ComponentRecord* c : listed) {
            if (c->Message(c, ComponentMessage::Initialise, 0, 0) != 0)
                continue;
            ++failed;
            machine->RemoveComponent(c);
            for (int i = machine->Interfaces().Count() - 1; i >= 0; --i)
                if ((*machine->Interfaces().At(i))->owner == c->head.owner)
                    machine->Interfaces().Remove(*machine->Interfaces().At(i));
            c->Message(c, ComponentMessage::Destroy, 0, 0);
        }
        m_initialised = true;
        return failed;
    }

    // Connects every listed component; returns the number that failed.
    int Connect()
    {
        int failed = 0;
        for (int i = 0; i < machine->Components().Count(); ++i) {
            ComponentRecord* c = *machine->Components().At(i);
            if (c->Message(c, ComponentMessage::Connect, 0, 0) == 0)
                ++failed;
        }
        m_connected = true;
        return failed;
    }

    void Shutdown()
    {
        if (m_connected)
            Broadcast(ComponentMessage::Disconnect);
        if (m_initialised)
            Broadcast(ComponentMessage::Finalise);
        m_connected = m_initialised = false;
        machine->Interfaces().Clear();
    }

    // Whether the component is still listed; safe to ask after it was destroyed.
    bool Listed(const Component* component)
    {
        for (int i = 0; i < machine->Components().Count(); ++i)
            if ((*machine->Components().At(i))->head.owner == component)
                return true;
        return false;
    }

    template <typename R>
    R* Find(const char* name, uint32_t n = 0)
    {
        return RecordCast<R>(manager.FindInterface(name, n));
    }

    static std::vector<std::string>& MessageBoxes()
    {
        static std::vector<std::string> texts;
        return texts;
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore settings;
    Machine* machine = nullptr;

private:
    void Broadcast(uint32_t message)
    {
        for (int i = 0; i < machine->Components().Count(); ++i) {
            ComponentRecord* c = *machine->Components().At(i);
            c->Message(c, message, 0, 0);
        }
    }

    static platform::MessageBoxResult CaptureMessageBox(const char* text, platform::MessageBoxButtons)
    {
        MessageBoxes().push_back(text);
        return platform::MessageBoxResult::Ok;
    }

    bool m_initialised = false;
    bool m_connected = false;
};

