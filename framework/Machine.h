// Machine: one built model, holding the components made from the model's sections and
// the interface records they publish, with the model's name and folder. The machine owns
// its components (destroyed with it, front first) but neither the records (their
// components do) nor the model's settings store.
//
// The lifecycle broadcasts reach the machine's components first, then the manager's
// global components. Forward passes re-read the list length at every step, so a child
// listed during the pass gets the same message in that pass; reverse passes walk each
// list from the end it had when its pass began, the machine's list first.
//
// Driving a machine built from a model folder (the front end, test drivers):
//     ConfigFile store(folder + "model.cfg");   // folder ends in "/"
//     store.Load();
//     Machine* machine = BuildMachine(&store, name);
//     machine->SetModelFolder(folder);
//     manager.SetCurrentMachine(machine);
//     machine->Initialise(); machine->Connect();
//     machine->FindInterface("Processor", 0);    // null: do not run it
//     machine->Reset(); machine->Start(); ... machine->Stop();
//     machine->Disconnect(); machine->Finalise();
//     manager.SetCurrentMachine(nullptr); delete machine;   // then the store
// Initialise may follow Finalise again on the same machine.
//
// Threads: every operation runs on the user-interface thread while emulation rests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/InterfaceRecord.h"
#include "framework/PointerList.h"

class ConfigStore;

class Machine {
public:
    explicit Machine(const char* model_name);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    // Takes each component off the list, front first, frees its InstanceRecord and sends
    // it Destroy. Records a destroyed component still has on the global interface list
    // are withdrawn with it.
    virtual ~Machine();

    const char* ModelName() const { return m_model_name.c_str(); }
    // The model's folder with its trailing separator; "" until set.
    const char* ModelFolder() const { return m_model_folder.c_str(); }
    void SetModelFolder(const char* folder) { m_model_folder = folder != nullptr ? folder : ""; }

    // Lifecycle broadcasts; each returns 1.
    // Initialise: components that answer 0 are taken off their list and their published
    // records withdrawn after the pass; no other message reaches them. A model or global
    // component is destroyed then. A sub-component (listed by its parent) still belongs
    // to its parent, which holds it and takes it back when it finalises: it stays apart,
    // listed but sent nothing, until the parent's RemoveSubComponent frees its listing
    // (the parent then deletes it) or the machine is deleted (which destroys it). One that
    // took itself off the machine before refusing is destroyed unless a parent listed it.
    // A refused parent's destructor may take back and free the children it listed: the
    // records they published and the messages posted to them are withdrawn with them.
    int Initialise();
    // The class names of the machine's own components that refused the last Initialise.
    const std::vector<std::string>& Refused() const { return m_refused; }
    // The model's sections, in file order, whose names no registered class has, so that
    // BuildMachine made no component for them.
    const std::vector<std::string>& NotFound() const { return m_not_found; }
    void AddNotFound(const std::string& section) { m_not_found.push_back(section); }
    // Connect: "Failed\n" on the console for each machine component that answers 0; the
    // component stays.
    int Connect();
    int Start();
    // Reset to every component, then PostReset to every component.
    int Reset();
    // Reverse passes.
    int Stop();
    int Disconnect();
    // Reverse pass, then the machine's interface list is emptied.
    int Finalise();
    // Every component is asked; the bitwise AND of the answers, starting from 1.
    int QueryQuit();
    // The manager's Broadcast: machine then global components, forward; returns 1.
    int Broadcast(uint32_t message, uint32_t a, uint32_t b);

    // Saves the settings store of every machine component that has one, in list order
    // (a store writes its file only when it was modified).
    void SaveSettings();

    // The n-th record of that name (from 0) in the machine's list, then the global list;
    // null when there is none. Writes nothing.
    InterfaceRecord* FindInterface(const char* name, uint32_t n);
    // The n-th component of that class (machine components, then global ones); null
    // when there is none. Components without a class record are never found, nor the
    // parts that components listed for themselves (their sub-components), which are
    // listed under their classes only so that their watches and messages name them.
    ComponentRecord* FindComponent(const char* class_name, uint32_t n);

    // Appends the record; returns how many records of the same name were listed before
    // it (its occurrence number).
    int32_t RegisterInterface(InterfaceRecord* record);
    // Appends the component with a new InstanceRecord {0, instance_index, settings}.
    void AddComponent(ComponentRecord* component, uint32_t instance_index = 0, ConfigStore* settings = nullptr);
    // The same for a component that another one built and lists (the manager's
    // AddComponent, which a component's AddSubComponent reaches): its parent owns it.
    void AddSubComponent(ComponentRecord* component);
    // Takes the first occurrence of the component off the list (or, for a sub-component
    // that refused Initialise, from where it waits for its parent), freeing its
    // InstanceRecord; 1 when it was listed, else 0 (the list is unchanged).
    uint32_t RemoveComponent(ComponentRecord* component);

    PointerList<InterfaceRecord>& Interfaces() { return m_interfaces; }
    PointerList<ComponentRecord>& Components() { return m_components; }

    // Whether a component listed the component for itself (AddSubComponent) and it is
    // still listed or waiting, refused, for its parent.
    bool IsSubComponent(ComponentRecord* component) const;

private:
    // Sends the message to every machine component, then every global component.
    void Forward(uint32_t message);
    // Sends the message to the machine's components last to first, then the global ones.
    void Reverse(uint32_t message);
    // Takes every occurrence of the record off this machine's and the global list.
    void Withdraw(InterfaceRecord* record);
    // Withdraws the records whose owner is that object (a component's); reads only the
    // records, so the owner may be gone.
    void WithdrawOwnedBy(void* owner);

    PointerList<InterfaceRecord> m_interfaces;
    PointerList<ComponentRecord> m_components;
    // The listed components that their parents listed (AddSubComponent).
    std::vector<ComponentRecord*> m_sub_components;
    // Sub-components that refused Initialise: still listed for their parents, which take
    // them back, but sent no message.
    std::vector<ComponentRecord*> m_refused_children;
    std::string m_model_name;
    std::vector<std::string> m_refused;
    std::vector<std::string> m_not_found;
    std::string m_model_folder;
};

// The walks that the machine and the manager share. Each goes through the lists in the
// order given (the machine's, then the global one), each list from its start; a null
// list counts as empty. List lengths are re-read at every step.
using InterfaceLists = std::initializer_list<PointerList<InterfaceRecord>*>;
using ComponentLists = std::initializer_list<PointerList<ComponentRecord>*>;
// The n-th record (from 0) whose name equals `name` exactly; null when there is none.
InterfaceRecord* FindInterfaceIn(InterfaceLists lists, const char* name, uint32_t n);
// The n-th component whose class name equals `class_name` exactly (components without a
// class record, and the sub-components of `machine` when one is given, are skipped and
// not counted); null when there is none.
ComponentRecord* FindComponentIn(ComponentLists lists, const char* class_name, uint32_t n,
                                 const Machine* machine = nullptr);
// Sends the message through every component's record; results are ignored.
void BroadcastTo(ComponentLists lists, uint32_t message, uint32_t a, uint32_t b);

// Builds a machine from a model's settings store: one component per section, in file
// order, created by class name through this module's manager, each listed with the
// section's occurrence number as its instance index and the store as its settings.
// Prints "creating component %s: " then "ok\n" or "not found\n" per section. The
// caller loaded the store, keeps it alive while the machine exists, sets the folder and
// makes the machine current.
Machine* BuildMachine(ConfigStore* store, const char* model_name);
