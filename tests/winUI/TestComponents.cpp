/*
 * Logs each lifecycle hook together with the document's run state, in a process-wide log that
 * outlives the component. Two keys read in Initialise switch on extras: one publishes a floppy
 * interface, the other makes Start schedule an event that calls into the user-interface thread and
 * waits. That event needs the scheduler found in Connect, so Connect must come before Start.
 */
#include "TestComponents.h"

#include "winUI/CArchimedesDoc.h"
#include "winUI/UiCalls.h"

namespace {

const char* StateName()
{
    CArchimedesDoc* doc = CArchimedesDoc::Instance();
    if (doc == nullptr)
        return "none";
    switch (doc->RunState()) {
    // Not started yet or paused: either way the emulation thread rests.
    case CArchimedesDoc::NotStarted: return "Rest";
    case CArchimedesDoc::Paused: return "Rest";
    case CArchimedesDoc::Running: return "Running";
    default: return "Ended";
    }
}

} // namespace

ComponentClass& Recorder::Class()
{
    static ComponentClass c(&MakeComponent<Recorder>, "Recorder");
    return c;
}

ComponentClassRecord* Recorder::GetClass()
{
    return Class().Record();
}

Recorder::~Recorder()
{
    // Logged without a run state, unlike the hooks that go through Note.
    RecorderLog::Get().Add("Destroy");
}

void Recorder::Note(const char* hook)
{
    RecorderLog::Get().Add(std::string(hook) + "@" + StateName());
}

int Recorder::Initialise()
{
    Note("Initialise");
    m_blocking = GetInt("blocking", 0);
    if (GetInt("floppy", 0) != 0) {
        m_floppy = {{sizeof m_floppy, "FloppyImage", this}, &ChangeImage};
        PublishInterface(&m_floppy);
    }
    return 1;
}

int Recorder::Connect()
{
    Note("Connect");
    m_scheduler = RecordCast<SchedulerRecord>(FindInterface("Scheduler", 0));
    return 1;
}

int Recorder::Disconnect() { Note("Disconnect"); return 1; }
int Recorder::Finalise() { Note("Finalise"); return 1; }

int Recorder::Start()
{
    Note("Start");
    // Slot 0 means the event is not queued, so a second Start does not add the same record twice.
    if (m_blocking != 0 && m_scheduler != nullptr && m_event.slot == 0) {
        m_event = {{sizeof m_event, "", this}, 0, &BlockingCall};
        m_scheduler->AddEvent(m_scheduler, &m_event, 100);
    }
    return 1;
}

int Recorder::Stop() { Note("Stop"); return 1; }
int Recorder::Reset() { Note("Reset"); return 1; }
int Recorder::PostReset() { Note("PostReset"); return 1; }

int Recorder::QueryQuit()
{
    Note("QueryQuit");
    // The answer lives in the log, so a test can change it without reaching the component.
    return RecorderLog::Get().query_quit_answer.load();
}

uint32_t Recorder::ChangeImage(FloppyImage*, const char* path)
{
    RecorderLog::Get().Add(std::string("ChangeImage(") + path + ")");
    return 1;
}

uint32_t Recorder::BlockingCall(EventRecord* record, uint32_t)
{
    // Marks the event as free, so that a later Start can schedule it again.
    static_cast<Recorder*>(record->head.owner)->m_event.slot = 0;
    RecorderLog& log = RecorderLog::Get();
    // Set before Send, which blocks, so a test can tell that the call is on its way.
    log.call_queued.store(true);
    UiCalls::Instance().Send([&log]() -> intptr_t { return ++log.calls_done; });
    return 0;
}
