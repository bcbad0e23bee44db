// One channel's host filing system command: the phase machine, the worker hand-off, the
// table of operations with their phase handlers, and the operations themselves but for
// the file data operations (WharfileFileData.cpp).
//
// Checks and limits: a start while phase 2 still runs on the worker is
// refused (status 1, error 6) instead of racing it; host handles and searches live in
// the handle slots, never in argument words; a slot knows its kind, and a handle of
// another kind gives error 12 ("dirnext": 4); with no current device host I/O runs
// inline; "remove" and "rename" of an open file, or of a folder with an open file
// beneath it, give 13, however the file was reached; "rename" never replaces (11);
// a printer is no host path for file operations (8); "adddevice" from the guest only
// mounts a folder inside a mount of the model's keys (else 9), and a name over 255
// bytes gives 15; string arguments outside the buffer give 6. A command copies its
// argument words and string arguments when it starts and every phase works on the
// copies, so a guest writing the buffer or the registers meanwhile changes nothing it
// reads. A leaf or path too long for the host gives 15; a mount marked read-only (and
// a guest's mount inside read-only mounts only) refuses every change with 16; no name
// is made where a host object already answers to it (11), nor one holding a character
// RISC OS reserves (8). "miscop" 1 prints the file opened beneath its mount, and reports
// a refusal (6) and a console line naming the printer.
#include "wharfile2/WharfileCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "framework/Module.h"
#include "wharfile2/HostPrinter.h"
#include "wharfile2/HostTree.h"
#include "wharfile2/WharfileShared.h"

// Each guest command runs in up to three phases: Execute copies the arguments, phase 1 checks them
// on the caller's thread, phase 2 does the host work, and phase 3 hands results back. DispatchOp
// picks the handler for a phase from the operation number, and GoBackground decides whether phase
// 2 runs at once or on the worker thread. Handlers pass state along through m_args, m_record,
// m_device, m_slot and m_search. Failure travels in the error field, so a handler that fails has
// to go through Fail; Completing and then Complete must follow phase 2, and Complete turns error
// into the final status.
extern char** environ;

namespace {

// Compares byte by byte in lower case. Two names that differ only in case are equal here, so their
// order is left to the sort.
bool LessIgnoringCase(const HostEntry& a, const HostEntry& b)
{
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        const int ca = tolower(static_cast<unsigned char>(a.name[i]));
        const int cb = tolower(static_cast<unsigned char>(b.name[i]));
        if (ca != cb)
            return ca < cb;
    }
    // The names agree over the shorter length, so the shorter one comes first: "Read" before
    // "ReadMe".
    return a.name.size() < b.name.size();
}

using host_tree::Join;

} // namespace

// The channel holds a counted reference to a record from the start, so handlers can use m_record
// before any file is selected. The worker starts last, when the members it reads are set up.
WharfileCommand::WharfileCommand(HostCommandPodule* card, WharfileShared& shared)
    : m_card(card), m_shared(shared), m_device(nullptr), m_record(nullptr), m_phase(0), m_quit(false), m_slot(0),
      m_search_done(false), m_fd(-1)
{
    {
        std::lock_guard lock(m_shared.handles.Lock());
        m_record = m_shared.handles.AllocateRecord();
        m_shared.handles.AddReference(m_record);
    }
    m_worker = std::thread([this] { WorkerThread(); });
}

// The worker is stopped before the descriptor, the spool file and the record go, because a phase 2
// still running may use them.
WharfileCommand::~WharfileCommand()
{
    // The flag must be up before the event is set; otherwise the worker could wake, miss it and
    // take the wake-up for a command.
    m_quit = true;
    m_start.Set();
    m_worker.join();
    if (m_fd >= 0)
        close(m_fd);
    if (!m_spool_path.empty())
        unlink(m_spool_path.c_str());
    std::lock_guard lock(m_shared.handles.Lock());
    if (m_record != nullptr)
        m_shared.handles.DropReference(m_record);
}

// One non-zero trace flag is enough to print here. Callers that want their output tied to a
// particular bit test that bit first.
void WharfileCommand::Trace(const char* format, ...)
{
    if (trace_flags == 0)
        return;
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

// Runs phase 2 of one command per wake-up. It ignores the handler's result, since a failure is
// already in error, and leaves phase 3 to whoever handles the message posted to the card.
void WharfileCommand::WorkerThread()
{
    for (;;) {
        m_start.Wait();
        // Tested after the wait and before the dispatch, so the destructor's wake-up runs no
        // operation.
        if (m_quit)
            return;
        if ((trace_flags & HostCommandPodule::TRACE_SYNC) != 0)
            Trace("\ncmd %d phase %d->2 backgrounded\n", channel, m_phase.load());
        DispatchOp(2);
        m_card->PostMessageToSelf(0, channel);
    }
}

// Starts the command in the argument words. If phase 1 ends with work on the worker, this returns
// with status BUSY and completion comes later; otherwise the command is complete on return,
// whether it succeeded or failed.
void WharfileCommand::Execute()
{
    if ((trace_flags & HostCommandPodule::TRACE_SYNC) != 0)
        Trace("cmd %d phase %d->1 Execute\n", channel, m_phase.load());
    // Read once so that both tests below judge the same value. A phase other than 0 or 2 is only
    // reported, and the new command goes ahead.
    const uint32_t phase = m_phase.load();
    if (phase != 0)
        ConsolePrintf("Wharfile: cmd sequence error\n");
    if (phase == 2) {
        // The worker still owns the command.
        status = FAILED;
        error = WharfileError::HostFailure;
        return;
    }
    status = BUSY;
    error = 0;
    // A needed string that cannot be copied ends the command before any handler has run.
    // Completing then skips phase 3 because error is set.
    if (!TakeArguments()) {
        Fail(WharfileError::HostFailure);
        Completing();
        Complete();
        return;
    }
    // When phase 2 ran inline, its result comes back through the start handler, so this branch
    // also finishes those commands.
    if (DispatchOp(1) != BACKGROUND) {
        Completing();
        Complete();
    }
}

// Runs phase 3 for a command that has not failed; after a failure the finish handler is skipped
// and writes no results to the argument words.
void WharfileCommand::Completing()
{
    if ((trace_flags & HostCommandPodule::TRACE_SYNC) != 0)
        Trace("\ncmd %d phase %d->3 Completing ", channel, m_phase.load());
    if (error == 0)
        DispatchOp(3);
    // DispatchOp sets the phase itself, but it is not called after a failure, so the phase is set
    // here for both cases.
    m_phase = 3;
    Trace("\n");
}

// The phase returns to 0 before status stops being BUSY, so a start made on seeing the final
// status finds the channel idle. The outcome depends on error alone, not on what the handlers
// returned.
void WharfileCommand::Complete()
{
    if ((trace_flags & HostCommandPodule::TRACE_SYNC) != 0)
        Trace("cmd %d phase %d->0 Complete\n", channel, m_phase.load());
    m_phase = 0;
    status = error != 0 ? FAILED : DONE;
}

// Records the error and returns FAILED, so a handler can write "return Fail(...)". The status
// field stays BUSY until Complete.
uint32_t WharfileCommand::Fail(uint32_t number)
{
    error = number;
    if ((trace_flags & 16) != 0)
        Trace("Error(%d)", number);
    return FAILED;
}

// Copies the words, then the strings that the operation's row names. False means a needed string
// could not be copied. An unknown operation still gives true: DispatchOp reports it in phase 1
// with its own error.
bool WharfileCommand::TakeArguments()
{
    std::copy(std::begin(arguments), std::end(arguments), m_args);
    for (std::string& text : m_text)
        text.clear();
    const Operation* operation = FindOperation(m_args[0]);
    if (operation == nullptr)
        return true;
    // Word 0 is the operation number, so the search for strings begins at 1.
    for (uint32_t word = 1; word < ARGUMENTS; ++word) {
        // Word n is bit n of the masks: word 3 tests 0x08.
        const uint32_t bit = 1u << word;
        if ((operation->strings & bit) != 0 && !CopyString(m_args[word], &m_text[word]))
            return false;
        // A string wanted only for the trace must not fail the command, so a bad one just becomes
        // empty.
        if ((operation->traced & bit) != 0 && !CopyString(m_args[word], &m_text[word]))
            m_text[word].clear();
    }
    return true;
}

namespace {
// The argument words named, as a mask.
template <typename... Numbers>
constexpr uint32_t Words(Numbers... n)
{
    // Each number sets its own bit: Words(1) is 0x02 and Words(2, 3, 4) is 0x04 + 0x08 + 0x10 =
    // 0x1C.
    return ((1u << n) | ... | 0u);
}
using Op = WharfileCommand;
} // namespace

// One row per operation: its number and name, the argument words holding buffer offsets
// of the strings it needs and of the special fields it only traces, and its phase
// handlers (1 on the emulation thread; 2, the host I/O, inline or on the worker; 3 when
// the results go to the guest). A phase without a handler has nothing to do.

// clang-format off
constexpr WharfileCommand::Operation WharfileCommand::OPERATIONS[] = {
    {WharfileOp::Open,           "open",           0,              0,        &Op::OpenStart,         &Op::OpenHost,       &Op::OpenFinish},
    {WharfileOp::Close,          "close",          0,              0,        &Op::CloseStart,        &Op::CloseHost,      nullptr},
    {WharfileOp::Read,           "read",           0,              0,        &Op::ReadWriteStart,    &Op::ReadWriteHost,  &Op::ResultFinish},
    {WharfileOp::Write,          "write",          0,              0,        &Op::ReadWriteStart,    &Op::ReadWriteHost,  &Op::ResultFinish},
    {WharfileOp::GetLength,      "getlength",      0,              0,        &Op::FileHandleStart,   &Op::FileHandleHost, &Op::ResultFinish},
    {WharfileOp::SetLength,      "setlength",      0,              0,        &Op::FileHandleStart,   &Op::FileHandleHost, nullptr},
    {WharfileOp::Flush,          "flush",          0,              0,        &Op::FileHandleStart,   &Op::FileHandleHost, nullptr},
    {WharfileOp::ReadCat,        "readcat",        0,              0,        &Op::ReadCatStart,      nullptr,             nullptr},
    {WharfileOp::WriteCat,       "writecat",       0,              0,        &Op::WriteCatStart,     &Op::WriteCatHost,   nullptr},
    {WharfileOp::Remove,         "remove",         0,              0,        &Op::RemoveStart,       &Op::RemoveHost,     nullptr},
    {WharfileOp::Rename,         "rename",         Words(1),       Words(2), &Op::RenameStart,       &Op::RenameHost,     nullptr},
    {WharfileOp::Mkdir,          "mkdir",          Words(1),       0,        &Op::MkdirStart,        &Op::MkdirHost,      nullptr},
    {WharfileOp::StartDir,       "startdir",       Words(1),       Words(2), &Op::StartDirStart,     &Op::StartDirHost,   &Op::StartDirFinish},
    {WharfileOp::DirNext,        "dirnext",        0,              0,        &Op::DirNextStart,      &Op::DirNextHost,    &Op::DirNextFinish},
    {WharfileOp::CloseDir,       "closedir",       0,              0,        &Op::CloseDirStart,     &Op::CloseDirHost,   &Op::CloseDirFinish},
    {WharfileOp::DiskInfo,       "diskinfo",       0,              0,        &Op::DiskInfoStart,     &Op::DiskInfoHost,   &Op::DiskInfoFinish},
    {WharfileOp::Startup,        "startup",        0,              0,        &Op::StartupStart,      nullptr,             nullptr},
    {WharfileOp::Shutdown,       "shutdown",       0,              0,        &Op::ShutdownStart,     nullptr,             nullptr},
    {WharfileOp::SelectFile,     "selectfile",     Words(1),       Words(2), &Op::SelectFileStart,   &Op::SelectFileHost, nullptr},
    {WharfileOp::Canonicalise,   "canonicalise",   Words(1),       Words(2), &Op::CanonicaliseStart, nullptr,             nullptr},
    {WharfileOp::SelectDevice,   "selectdevice",   Words(1),       0,        &Op::SelectDeviceStart, nullptr,             nullptr},
    {WharfileOp::GetDeviceName,  "getdevicename",  0,              0,        &Op::GetNameStart,      nullptr,             nullptr},
    {WharfileOp::GetParam,       "getparam",       0,              0,        &Op::GetParamStart,     nullptr,             nullptr},
    {WharfileOp::SetParam,       "setparam",       0,              0,        &Op::SetParamStart,     nullptr,             nullptr},
    {WharfileOp::MiscOp,         "miscop",         Words(1),       0,        &Op::MiscOpStart,       &Op::MiscOpHost,     nullptr},
    {WharfileOp::GetPrinterName, "getprintername", 0,              0,        &Op::GetNameStart,      nullptr,             nullptr},
    {WharfileOp::GetStamp,       "getstamp",       0,              0,        &Op::StampStart,        nullptr,             nullptr},
    {WharfileOp::SetStamp,       "setstamp",       0,              0,        &Op::StampStart,        nullptr,             nullptr},
    {WharfileOp::AddDevice,      "adddevice",      Words(2, 3, 4), 0,        &Op::AddDeviceStart,    nullptr,             nullptr},
    {WharfileOp::RemoveDevice,   "removedevice",   Words(2),       0,        &Op::RemoveDeviceStart, nullptr,             nullptr},
};
// clang-format on

namespace {
// Whether every row can be found by its number: each number is below `Numbers` and
// names no other row.
template <uint32_t Numbers, typename Row, size_t N>
constexpr bool EveryRowReachable(const Row (&rows)[N])
{
    bool taken[Numbers] = {};
    for (const Row& row : rows) {
        // The range test has to come first, because it guards the array index after it.
        if (row.number >= Numbers || taken[row.number])
            return false;
        taken[row.number] = true;
    }
    return true;
}
} // namespace

// Gives null for a number beyond the table and for one inside it that has no row. Both threads
// call this; the static index is built once, and the language makes a second caller wait until it
// is ready.
const WharfileCommand::Operation* WharfileCommand::FindOperation(uint32_t number)
{
    static_assert(EveryRowReachable<OPERATION_NUMBERS>(OPERATIONS),
                  "an operation number is out of range or on two rows");
    // Indexed by operation number, filled once from the rows.
    static const std::array<const Operation*, OPERATION_NUMBERS> s_index = [] {
        // Value-initialised, so numbers without a row stay null.
        std::array<const Operation*, OPERATION_NUMBERS> index{};
        // The assertion above keeps this store inside the array and stops one row from overwriting
        // another.
        for (const Operation& operation : OPERATIONS)
            index[operation.number] = &operation;
        return index;
    }();
    return number < OPERATION_NUMBERS ? s_index[number] : nullptr;
}

// Sets the phase and calls that phase's handler from the operation's row. The row is found by the
// copied m_args[0], so all phases of a command use the same one. A missing handler counts as DONE.
uint32_t WharfileCommand::DispatchOp(uint32_t phase)
{
    m_phase = phase;
    const Operation* operation = FindOperation(m_args[0]);
    // An unknown number is reported in phase 1; the error it sets keeps Completing from
    // dispatching phase 3.
    if (operation == nullptr)
        return phase == 1 ? Fail(WharfileError::UnknownOperation) : DONE;
    const Handler handler = phase == 1 ? operation->start : phase == 2 ? operation->host : operation->finish;
    return handler != nullptr ? (this->*handler)() : DONE;
}

// Sets a flag in the state shared between channels and replies straight into the argument words,
// as there is no phase 3 for this operation.
uint32_t WharfileCommand::StartupStart()
{
    Trace("host startup");
    m_shared.started = true;
    arguments[1] = 1;
    arguments[2] = 0;
    return DONE;
}

// Clears the shared flag and nothing else: handles, searches and mounts stay as they are.
uint32_t WharfileCommand::ShutdownStart()
{
    Trace("host shutdown");
    m_shared.started = false;
    return DONE;
}

// Must be the last thing a start handler does. Once the event is set, the worker may already be
// using m_args, m_slot and m_record, so everything phase 2 needs has to be stored before. Without
// background work the result of phase 2 itself is returned.
uint32_t WharfileCommand::GoBackground()
{
    if (m_device != nullptr && m_device->background != 0) {
        // Set here and not left to the worker, so that a new Execute arriving before the worker
        // wakes already sees phase 2 and is refused.
        m_phase = 2;
        m_start.Set();
        return BACKGROUND;
    }
    return DispatchOp(2);
}

// Folds host error numbers into the guest's smaller set. An unlisted number is printed on the
// console, so that its cause is not lost behind the general HostFailure.
uint32_t WharfileCommand::ErrorFromErrno(int number)
{
    switch (number) {
    case 0: return WharfileError::None;
    case ENOENT:
    case ENOTDIR: return WharfileError::NotFound;
    case EROFS: return WharfileError::Protected;
    case EACCES:
    case EPERM:
    // A rename or link between two file systems fails with EXDEV. Nothing here falls back to
    // copying, so the guest sees AccessDenied.
    case EXDEV:
    case ELOOP: return WharfileError::AccessDenied;
    case EMFILE:
    case ENFILE: return WharfileError::TooManyOpen;
    case EEXIST: return WharfileError::Exists;
    case EBUSY:
    case ETXTBSY: return WharfileError::SharingViolation;
    case ENOTEMPTY: return WharfileError::NotEmpty;
    case ENAMETOOLONG: return WharfileError::NameTooLong;
    default: {
        char text[256];
        snprintf(text, sizeof text, "Wharfile: Unmapped error 0x%x: %s\n", number, strerror(number));
        ConsolePrintf("%s", text);
        return WharfileError::HostFailure;
    }
    }
}

// Reads errno on failure, so nothing may disturb errno between the failed call and this one.
// Callers that close a descriptor first save errno and put it back.
uint32_t WharfileCommand::MapHostError(bool success)
{
    if (success)
        return DONE;
    return Fail(ErrorFromErrno(errno));
}

// Moves this channel's reference to another record. The new reference is taken before the old one
// is dropped. It is called both with and without the handle lock held, so that lock has to allow
// the same thread to take it again.
void WharfileCommand::SetCurrentRecord(OpenFileRecord* record)
{
    std::lock_guard lock(m_shared.handles.Lock());
    if (record == m_record)
        return;
    m_shared.handles.AddReference(record);
    if (m_record != nullptr)
        m_shared.handles.DropReference(m_record);
    m_record = record;
}

// Call this before overwriting m_record. A count above 1 means something else, such as a handle
// slot, also refers to the record and would see its contents change; the channel then moves to a
// new record. With a count of 1 the record is reused.
void WharfileCommand::FreshRecordIfShared()
{
    std::lock_guard lock(m_shared.handles.Lock());
    if (m_record != nullptr && m_record->references > 1)
        SetCurrentRecord(m_shared.handles.AllocateRecord());
}

// The result replaces m_device even when it is null, so a failed selection leaves the channel with
// no current device.
bool WharfileCommand::SelectDevice(const std::string& name)
{
    m_device = m_shared.devices.Select(m_device, name);
    return m_device != nullptr;
}

// Releases one open of the record and, when ReleaseOpen says so, applies type and stamp to the
// file that was open, identified by the id passed in. The extension map is read while the handle
// lock is held; code that needs both locks takes them in that order.
void WharfileCommand::CloseRecord(OpenFileRecord* record, const host_tree::FileId& file)
{
    std::lock_guard lock(m_shared.handles.Lock());
    if (m_shared.handles.ReleaseOpen(record))
        m_shared.extensions.Reading(
            [record, &file](const ExtensionMap& map) { host_tree::ApplyTypeAndStamp(record, map, &file); });
}

// Compares host file identities instead of names, so a file opened through another mount or
// another link is recognised too. The caller holds the handle lock while the open files are
// walked. When the answer is true the error is already set, so the caller returns FAILED.
bool WharfileCommand::HoldsOpenFile(const OpenFileRecord& entry)
{
    const std::optional<host_tree::FileId> id =
        host_tree::IdentityBeneath(entry.device->root_fd, Join(entry.folder, entry.HostName()));
    if (!id)
        return false;  // nothing answers: the change itself says so
    const bool folder = (entry.flags & FileFlag::IsDirectory) != 0;
    // The entry lies beneath its mount's root: a walk up from an open file's folder that
    // reaches that root, at the place the mount opened it, without meeting the entry will
    // not meet it above. (A root that cannot be read stops no walk: they go on to the
    // host's root.)
    host_tree::FolderWithin within(*id, host_tree::PlaceOf(entry.device->root_fd));
    // Each folder of the open files is asked about once, however many handles it holds.
    std::set<std::pair<const DeviceRecord*, std::string>> asked;
    for (const HandleSlot* slot : m_shared.handles.OpenFiles()) {
        bool held = slot->file == *id;
        const OpenFileRecord& open = *slot->record;
        // Walking up is needed for a folder only. The set gives false for a pair seen before: with
        // a/b/x and a/b/y open on one mount, a/b is opened and walked once.
        if (!held && folder && open.device != nullptr && asked.emplace(open.device, open.folder).second) {
            const int fd = host_tree::OpenBeneath(open.device->root_fd, open.folder, O_PATH | O_DIRECTORY);
            held = fd >= 0 && within(fd);
            if (fd >= 0)
                close(fd);
        }
        if (held) {
            Fail(WharfileError::SharingViolation);
            return true;
        }
    }
    return false;
}

// Turns a guest path into a mount, folder and leaf for operations that need a real host path. A
// device name in the path goes through SelectDevice and so changes m_device. On failure the error
// is set and *out is left alone.
bool WharfileCommand::Translate(const char* guest, HostPath* out)
{
    bool too_long = false;
    std::optional<HostPath> path = host_names::GuestPathToHost(
        guest, [this](const std::string& name) { return SelectDevice(name) ? m_device : nullptr; }, &too_long);
    if (!path || path->device->printer != 0) {
        Fail(too_long ? WharfileError::NameTooLong : WharfileError::NoDevice);
        return false;
    }
    *out = *path;
    return true;
}

// Sets the error itself, so callers return FAILED without calling Fail again. No device counts as
// not protected.
bool WharfileCommand::Protected(const DeviceRecord* device)
{
    if (device == nullptr || device->read_only == 0)
        return false;
    Fail(WharfileError::Protected);
    return true;
}

// Asks whether a host object already answers to the path, and sets Exists if so. The lookup fills
// a local record, leaving m_record untouched. A rename passes its own record as self; mkdir passes
// null.
bool WharfileCommand::NameTaken(const HostPath& path, const OpenFileRecord* self)
{
    OpenFileRecord found;
    bool exists;
    {
        std::shared_lock map_lock(m_shared.extensions.Lock());
        exists = host_tree::FindHostFile(path, m_shared.extensions.Map(), &found);
    }
    if (!exists)
        return false;
    // The object found is the one being renamed, so changing "readme" to "ReadMe" is allowed.
    if (self != nullptr && self->device == path.device && self->folder == found.folder &&
        self->HostName() == found.HostName())
        return false;
    Fail(WharfileError::Exists);
    return true;
}

// Makes m_record describe the object a guest path names. A path with no object behind it is not an
// error: the result is DONE with the Exists flag clear, and later operations decide whether that
// matters.
uint32_t WharfileCommand::LocateFile(const char* guest)
{
    bool too_long = false;
    std::optional<HostPath> path = host_names::GuestPathToHost(
        guest, [this](const std::string& name) { return SelectDevice(name) ? m_device : nullptr; }, &too_long);
    if (!path)
        return Fail(too_long ? WharfileError::NameTooLong : WharfileError::NoDevice);
    // A printer has no place in a folder, so the names left from an earlier file are cleared.
    // Without the Exists flag, operations that need a file refuse this record.
    if (path->device->printer != 0) {
        FreshRecordIfShared();
        std::lock_guard lock(m_shared.handles.Lock());
        m_record->flags = FileFlag::IsPrinter;
        m_record->device = path->device;
        m_record->folder.clear();
        m_record->leaf.clear();
        m_record->suffix.clear();
        return DONE;
    }
    // The host lookup goes into a local record first, so the handle lock is not held during it.
    OpenFileRecord found;
    {
        std::shared_lock map_lock(m_shared.extensions.Lock());
        host_tree::FindHostFile(*path, m_shared.extensions.Map(), &found);
    }
    // Nothing was found to take a guest name from, so it is made from the leaf asked for, or left
    // empty when that cannot be converted.
    if ((found.flags & FileFlag::Exists) == 0)
        found.riscos_name = host_names::HostNameToGuest(found.leaf).value_or("");
    FreshRecordIfShared();
    std::lock_guard lock(m_shared.handles.Lock());
    // These five fields belong to the record object and not to the file it describes. The
    // assignment below replaces the whole structure, so without these copies it would wipe the
    // reference and open counts.
    found.id = m_record->id;
    found.owner = m_record->owner;
    found.references = m_record->references;
    found.open_count = m_record->open_count;
    found.writers = m_record->writers;
    found.reserved_name = path->reserved;
    *m_record = found;
    // If the file is open already, the channel switches to the record of that open, so both see
    // the same length, flags and open count.
    if (OpenFileRecord* open = m_shared.handles.FindOpen(found.device, found.folder, found.leaf); open != nullptr)
        SetCurrentRecord(open);
    return DONE;
}

uint32_t WharfileCommand::SelectFileStart()
{
    const char* special = StringArgument(2);
    Trace("selectfile \"%s%s%s\"", StringArgument(1), special[0] != '\0' ? "#" : "", special);
    return GoBackground();
}

uint32_t WharfileCommand::SelectFileHost()
{
    return LocateFile(StringArgument(1));
}

// Returns the fields chosen by the mask, packed from word 2 in the order of the tests below, with
// their word count in word 1. A mask of 0x13 puts attributes in word 2, length in 3 and load in 4,
// and the count is 3.
uint32_t WharfileCommand::ReadCatStart()
{
    const uint32_t mask = m_args[1];
    Trace("host readcat 0x%02x : ", mask);
    std::lock_guard lock(m_shared.handles.Lock());
    const OpenFileRecord& r = *m_record;
    const bool exists = (r.flags & FileFlag::Exists) != 0;
    const bool printer = (r.flags & FileFlag::IsPrinter) != 0;
    const bool directory = (r.flags & FileFlag::IsDirectory) != 0;
    uint32_t word = 2;
    if ((mask & 0x01) != 0) {
        // Starts as the value for a missing object. An existing one adds 1 or 2 for folder or
        // file, 4, and 8 when writable: a writable file gives 2 + 4 + 8 = 0x0E, the same as a
        // printer, and a read-only folder gives 1 + 4 = 5.
        uint32_t attributes = 0x10;
        if (printer) {
            attributes = 0x0E;
            Trace("flags=RWF ");
        } else if (exists) {
            attributes = (directory ? 1 : 2) + 4 + ((r.flags & FileFlag::ReadOnly) != 0 ? 0 : 8);
            Trace("flags=R%s%s ", (r.flags & FileFlag::ReadOnly) != 0 ? "" : "W", directory ? "D" : "F");
        } else {
            Trace("flags=N ");
        }
        arguments[word++] = attributes;
    }
    if ((mask & 0x02) != 0) {
        arguments[word++] = exists ? r.length : 0;
        Trace("len=%d ", exists ? r.length : 0);
    }
    if ((mask & 0x10) != 0) {
        arguments[word++] = r.load;
        Trace("load=0x%08x ", r.load);
    }
    if ((mask & 0x08) != 0) {
        arguments[word++] = r.exec;
        Trace("exec=0x%08x ", r.exec);
    }
    if ((mask & 0x20) != 0) {
        // The 64-bit time takes two words, low half first, and so adds 2 to the count.
        arguments[word++] = static_cast<uint32_t>(r.time);
        arguments[word++] = static_cast<uint32_t>(r.time >> 32);
        Trace("mtime=0x%08x%08x ", static_cast<uint32_t>(r.time >> 32), static_cast<uint32_t>(r.time));
    }
    if ((mask & 0x40) != 0) {
        if (!AppendString(word++, r.riscos_name.c_str()))
            return Fail(WharfileError::NameTooLong);
        Trace("name=%s ", r.riscos_name.c_str());
    }
    if ((mask & 0x80) != 0) {
        const char* name = r.device != nullptr ? r.device->name.c_str() : "";
        if (!AppendString(word++, name))
            return Fail(WharfileError::NameTooLong);
        Trace("device=%s ", name);
    }
    if ((mask & 0x100) != 0) {
        // Folders and records without a device report 0. A printer and a file that does not exist
        // yet still report the device's block size.
        const uint32_t block = r.device != nullptr && (printer || !directory) ? r.device->block_size : 0;
        arguments[word++] = block;
        Trace("blocksize=%d ", block);
    }
    // Word 1 held the mask on entry. The count is written last, so it stays unwritten when a name
    // does not fit.
    arguments[1] = word - 2;
    return DONE;
}

// Takes new values from word 2 onwards in the same order as readcat returns them: with mask 0x18,
// load is in word 2 and exec in word 3. A printer accepts the call without effect.
uint32_t WharfileCommand::WriteCatStart()
{
    std::lock_guard lock(m_shared.handles.Lock());
    OpenFileRecord& r = *m_record;
    const uint32_t mask = m_args[1];
    Trace("host writecat 0x%02x ", mask);
    if ((r.flags & FileFlag::IsPrinter) != 0)
        return DONE;
    if ((r.flags & FileFlag::Exists) == 0)
        return Fail(WharfileError::NotFound);
    // 0x19 joins the three bits this operation acts on: 0x01, 0x08 and 0x10. A mask with none of
    // them changes nothing, so it passes on a protected mount.
    if ((mask & 0x19) != 0 && Protected(r.device))
        return FAILED;
    uint32_t word = 2;
    if ((mask & 0x01) != 0) {
        const uint32_t attributes = m_args[word++];
        Trace("flags=%02x ", attributes);
        // The same bit that readcat reports for a writable object, kept inverted in the record.
        if ((attributes & 8) != 0)
            r.flags &= ~FileFlag::ReadOnly;
        else
            r.flags |= FileFlag::ReadOnly;
    }
    bool stamp = false;
    if ((mask & 0x10) != 0) {
        r.load = m_args[word++];
        Trace("load=%08x ", r.load);
        stamp = true;
    }
    if ((mask & 0x08) != 0) {
        r.exec = m_args[word++];
        Trace("exec=%08x ", r.exec);
        stamp = true;
    }
    // Load and exec values have to reach the host file, which is phase 2 work.
    return stamp ? GoBackground() : DONE;
}

uint32_t WharfileCommand::WriteCatHost()
{
    std::lock_guard lock(m_shared.handles.Lock());
    OpenFileRecord& r = *m_record;
    // Load and exec both zero are taken as no stamp at all, and the host file is left alone.
    if (r.load != 0 || r.exec != 0) {
        std::shared_lock map_lock(m_shared.extensions.Lock());
        host_tree::ApplyTypeAndStamp(&r, m_shared.extensions.Map());
    }
    return DONE;
}

// Remove and rename change an entry that exists: not a printer, not on a protected
// mount and not open (phase 2 looks again, for every way to it and beneath a folder).
// The host work goes to the background; otherwise the failure.
uint32_t WharfileCommand::ChangeEntryStart()
{
    std::lock_guard lock(m_shared.handles.Lock());
    if ((m_record->flags & FileFlag::Exists) == 0 || (m_record->flags & FileFlag::IsPrinter) != 0)
        return Fail(WharfileError::NotFound);
    if (Protected(m_record->device))
        return FAILED;
    if (m_record->open_count > 0)
        return Fail(WharfileError::SharingViolation);
    // With inline host work, phase 2 runs inside this call with the handle lock still held, and
    // takes it again.
    return GoBackground();
}

uint32_t WharfileCommand::RemoveStart()
{
    Trace("host remove");
    return ChangeEntryStart();
}

// Deletes the entry by name within its opened folder, so the path above it is resolved beneath the
// mount's root. The handle lock stays held from the open-file check to the deletion, so no channel
// can register an open in between.
uint32_t WharfileCommand::RemoveHost()
{
    std::unique_lock lock(m_shared.handles.Lock());
    OpenFileRecord& r = *m_record;
    if (r.device == nullptr || r.leaf.empty())
        return Fail(WharfileError::AccessDenied);  // the mount folder itself
    if (HoldsOpenFile(r))
        return FAILED;
    const int folder = host_tree::OpenBeneath(r.device->root_fd, r.folder, O_PATH | O_DIRECTORY);
    if (folder < 0)
        return MapHostError(false);
    const bool directory = (r.flags & FileFlag::IsDirectory) != 0;
    // A folder needs AT_REMOVEDIR, which removes it only when empty; otherwise the guest gets
    // NotEmpty.
    const bool ok = unlinkat(folder, r.HostName().c_str(), directory ? AT_REMOVEDIR : 0) == 0;
    // close may change errno, and MapHostError reads it below.
    const int saved = errno;
    close(folder);
    errno = saved;
    // The record outlives the file. Clearing the flag makes a second remove report NotFound.
    if (ok)
        r.flags &= ~FileFlag::Exists;
    return MapHostError(ok);
}

uint32_t WharfileCommand::RenameStart()
{
    const char* target = StringArgument(1);
    Trace("host rename %s:%s", m_record->leaf.c_str(), target);
    return ChangeEntryStart();
}

// Moves the object in m_record to the path in string 1, possibly on another mount. The checks come
// first and each sets its own error; the record takes the new place only after the host has made
// the change.
uint32_t WharfileCommand::RenameHost()
{
    const char* target = StringArgument(1);
    // Translating the target may select another device. The old one is put back, on failure too,
    // so a rename does not change the channel's current device.
    DeviceRecord* old_device = m_device;
    HostPath path;
    const bool translated = Translate(target, &path);
    m_device = old_device;
    if (!translated)
        return FAILED;
    if (path.reserved)
        return Fail(WharfileError::NoDevice);
    if (Protected(path.device))
        return FAILED;
    std::lock_guard lock(m_shared.handles.Lock());
    OpenFileRecord& r = *m_record;
    // An empty leaf or relative path means a mount's own folder, which can be neither moved nor
    // used as a target.
    if (r.device == nullptr || r.leaf.empty() || path.relative.empty())
        return Fail(WharfileError::AccessDenied);
    // An open file keeps the folder it was opened in: neither it nor a folder above it
    // moves while it is open.
    if (HoldsOpenFile(r))
        return FAILED;
    // No rename may hide an object that answers to the new name (its own name in
    // another case is no other object).
    if (NameTaken(path, &r))
        return FAILED;
    // The old suffix stays unless the target mount shows extensions for typed files. There, a new
    // leaf whose extension already maps to the file's type needs no suffix; any other leaf gets
    // the one for its type, so the type survives the rename.
    std::string suffix = r.suffix;
    if (path.device->notypes == 0 && path.device->showext != 0 && (r.flags & FileFlag::IsDirectory) == 0) {
        // The last dot counts: "a.b.txt" is looked up as "txt".
        const size_t dot = path.leaf.rfind('.');
        std::shared_lock map_lock(m_shared.extensions.Lock());
        const bool shown = dot != std::string::npos &&
                           m_shared.extensions.Map().Lookup(std::string_view(path.leaf).substr(dot + 1)) == r.type;
        suffix = shown ? "" : host_names::TypeSuffix(r.type);
    }
    const std::optional<std::string> new_folder = host_tree::ResolveFolder(*path.device, path.folder);
    if (!new_folder)
        return Fail(WharfileError::NotFound);
    const int from = host_tree::OpenBeneath(r.device->root_fd, r.folder, O_PATH | O_DIRECTORY);
    const int to = host_tree::OpenBeneath(path.device->root_fd, *new_folder, O_PATH | O_DIRECTORY);
    bool ok = false;
    int saved = ENOENT;
    if (from >= 0 && to >= 0) {
        const std::string new_name = path.leaf + suffix;
        // RENAME_NOREPLACE makes the host refuse an existing target in the same step, which covers
        // a name that appeared after the NameTaken check.
        ok = renameat2(from, r.HostName().c_str(), to, new_name.c_str(), RENAME_NOREPLACE) == 0;
        saved = errno;
        // Some file systems and kernels lack the flag. For a file, a hard link followed by
        // removing the old name gives the same guarantee, since linkat also fails on an existing
        // name. Folders cannot be hard-linked, so they keep the first error.
        if (!ok && (saved == EINVAL || saved == ENOSYS) && (r.flags & FileFlag::IsDirectory) == 0) {
            ok = linkat(from, r.HostName().c_str(), to, new_name.c_str(), 0) == 0;
            saved = errno;
            if (ok)
                unlinkat(from, r.HostName().c_str(), 0);
        }
    } else {
        saved = errno;
    }
    if (from >= 0)
        close(from);
    if (to >= 0)
        close(to);
    if (ok) {
        // The record follows the file, so later operations on it use the new place.
        r.device = path.device;
        r.folder = *new_folder;
        r.leaf = path.leaf;
        r.suffix = suffix;
    }
    errno = saved;
    return MapHostError(ok);
}

uint32_t WharfileCommand::MkdirStart()
{
    const char* target = StringArgument(1);
    Trace("host mkdir %s", target);
    return GoBackground();
}

// Creates one folder. The folder above it must exist already, or the result is NotFound; missing
// levels in between are not made.
uint32_t WharfileCommand::MkdirHost()
{
    const char* target = StringArgument(1);
    HostPath path;
    if (!Translate(target, &path))
        return FAILED;
    if (path.reserved)
        return Fail(WharfileError::NoDevice);
    if (Protected(path.device))
        return FAILED;
    // The path names the mount's own folder, which is already there.
    if (path.relative.empty())
        return Fail(WharfileError::Exists);
    if (NameTaken(path, nullptr))
        return FAILED;
    const std::optional<std::string> folder = host_tree::ResolveFolder(*path.device, path.folder);
    if (!folder)
        return Fail(WharfileError::NotFound);
    const int fd = host_tree::OpenBeneath(path.device->root_fd, *folder, O_PATH | O_DIRECTORY);
    if (fd < 0)
        return MapHostError(false);
    // The host's umask reduces the mode. If the name has appeared since NameTaken, mkdirat fails
    // and the guest still gets Exists.
    const bool ok = mkdirat(fd, path.leaf.c_str(), 0777) == 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return MapHostError(ok);
}

// Clears what an earlier startdir may have left and makes sure the record is this channel's own,
// because phase 2 writes the first entry into it and phase 3 gives it to the search's slot.
uint32_t WharfileCommand::StartDirStart()
{
    const char* target = StringArgument(1);
    Trace("host startdir \"%s:%s\" %d", m_device != nullptr ? m_device->name.c_str() : "", target,
          m_args[3]);
    FreshRecordIfShared();
    m_search.reset();
    m_search_done = false;
    return GoBackground();
}

// Reads and sorts the whole folder once; dirnext then steps through this list, so changes in the
// folder during the search do not shift its position. The first entry is delivered here, through
// m_record.
uint32_t WharfileCommand::StartDirHost()
{
    const char* target = StringArgument(1);
    HostPath path;
    if (!Translate(target, &path))
        return FAILED;
    const std::optional<std::string> folder = host_tree::ResolveFolder(*path.device, path.relative);
    std::optional<std::vector<HostEntry>> entries;
    if (folder)
        entries = host_tree::ListFolder(*path.device, *folder);
    if (!entries)
        return Fail(WharfileError::NotFound);
    // A stable sort keeps names that differ only in case in the order the listing gave them.
    std::stable_sort(entries->begin(), entries->end(), LessIgnoringCase);
    const uint32_t skip = m_args[3];
    // Covers an empty folder as well: with skip 0 and no entries, 0 >= 0 holds. This is a normal
    // end, and StartDirFinish answers with handle 0.
    if (skip >= entries->size()) {
        m_search_done = true;
        return DONE;
    }
    auto search = std::make_unique<DirectorySearch>();
    search->device = path.device;
    search->folder = *folder;
    search->entries = std::move(*entries);
    // Entry skip goes into the record now, so the search continues behind it: with skip 2, entry 2
    // is returned here and the first dirnext gives entry 3.
    search->next = skip + 1;
    std::lock_guard lock(m_shared.handles.Lock());
    m_record->device = path.device;
    m_record->folder = *folder;
    {
        std::shared_lock map_lock(m_shared.extensions.Lock());
        host_names::HostEntryToGuest(search->entries[skip], *path.device, m_shared.extensions.Map(), m_record);
    }
    m_search = std::move(search);
    return DONE;
}

// The slot is allocated in phase 3, so a search that failed earlier uses none. Word 1 becomes the
// handle, or 0 when there was no entry to return.
uint32_t WharfileCommand::StartDirFinish()
{
    if (m_search_done || m_search == nullptr) {
        arguments[1] = 0;
        return DONE;
    }
    std::lock_guard lock(m_shared.handles.Lock());
    const uint32_t slot = m_shared.handles.AllocateHandleSlot(m_record, HandleSlot::SEARCH);
    if (slot == 0) {
        m_search.reset();
        return Fail(WharfileError::TooManyOpen);
    }
    // The slot now owns the list, which lives until the search ends or is closed.
    m_shared.handles.AnySlot(slot)->search = std::move(m_search);
    arguments[1] = slot;
    Trace(" : %d", slot);
    // If the entry is a file already open, the channel moves to the shared record. The slot keeps
    // its own, which dirnext overwrites for each entry.
    if (OpenFileRecord* open = m_shared.handles.FindOpen(m_record->device, m_record->folder, m_record->leaf))
        SetCurrentRecord(open);
    return DONE;
}

// Checks the handle and keeps its number in m_slot for the two later phases.
uint32_t WharfileCommand::DirNextStart()
{
    std::lock_guard lock(m_shared.handles.Lock());
    Trace("host dirnext %d : ", m_args[1]);
    if (m_shared.handles.Slot(m_args[1], HandleSlot::SEARCH) == nullptr)
        return Fail(WharfileError::NotFound);
    m_slot = m_args[1];
    return GoBackground();
}

uint32_t WharfileCommand::DirNextHost()
{
    std::lock_guard lock(m_shared.handles.Lock());
    // Looked up again, because the lock may have been released since phase 1 and another channel
    // may have freed the slot.
    HandleSlot* slot = m_shared.handles.Slot(m_slot, HandleSlot::SEARCH);
    if (slot == nullptr)
        return Fail(WharfileError::NotOpen);
    DirectorySearch* search = slot->search.get();
    if (search == nullptr)
        return DONE;
    if (search->next >= search->entries.size()) {
        // Dropping the list is how the end is signalled: DirNextFinish takes a slot without a
        // search as finished.
        slot->search.reset();
        return DONE;
    }
    OpenFileRecord* r = slot->record;
    r->device = search->device;
    r->folder = search->folder;
    std::shared_lock map_lock(m_shared.extensions.Lock());
    host_names::HostEntryToGuest(search->entries[search->next++], *search->device, m_shared.extensions.Map(), r);
    return DONE;
}

// On success word 1 is not written and keeps the handle the guest passed. At the end it becomes 0.
uint32_t WharfileCommand::DirNextFinish()
{
    std::lock_guard lock(m_shared.handles.Lock());
    HandleSlot* slot = m_shared.handles.Slot(m_slot, HandleSlot::SEARCH);
    if (slot == nullptr)
        return Fail(WharfileError::NotOpen);
    if (slot->search == nullptr) {
        arguments[1] = 0;
        // The slot goes as soon as the end is reported, so a search read to its end needs no
        // closedir.
        m_shared.handles.FreeHandleSlot(m_slot);
        return DONE;
    }
    OpenFileRecord* open = m_shared.handles.FindOpen(slot->record->device, slot->record->folder, slot->record->leaf);
    SetCurrentRecord(open != nullptr ? open : slot->record);
    return DONE;
}

uint32_t WharfileCommand::CloseDirStart()
{
    std::lock_guard lock(m_shared.handles.Lock());
    Trace("host closedir %d", m_args[1]);
    // Phase 3 also runs when this returns early for an unused handle. With 0, which is no valid
    // slot number, CloseDirFinish frees nothing; a number left from an earlier command could free
    // another search.
    m_slot = 0;
    HandleSlot* slot = m_shared.handles.AnySlot(m_args[1]);
    // Closing a handle that is no longer in use succeeds, which suits a guest that closes after
    // dirnext has already freed the slot.
    if (slot == nullptr)
        return DONE;
    if (slot->kind != HandleSlot::SEARCH)
        return Fail(WharfileError::NotOpen);
    m_slot = m_args[1];
    return GoBackground();
}

// Frees the list but keeps the slot, so its number cannot be given out again before phase 3.
uint32_t WharfileCommand::CloseDirHost()
{
    std::lock_guard lock(m_shared.handles.Lock());
    if (HandleSlot* slot = m_shared.handles.Slot(m_slot, HandleSlot::SEARCH))
        slot->search.reset();
    return DONE;
}

uint32_t WharfileCommand::CloseDirFinish()
{
    std::lock_guard lock(m_shared.handles.Lock());
    if (m_shared.handles.Slot(m_slot, HandleSlot::SEARCH) != nullptr)
        m_shared.handles.FreeHandleSlot(m_slot);
    return DONE;
}

uint32_t WharfileCommand::DiskInfoStart()
{
    Trace("host diskinfo : ");
    if (m_device == nullptr || m_device->printer != 0)
        return Fail(WharfileError::NoDevice);
    return GoBackground();
}

// May run on the worker, so the results go into m_args and DiskInfoFinish copies them to the
// guest's words.
uint32_t WharfileCommand::DiskInfoHost()
{
    struct statvfs info {};
    if (m_device->root_fd < 0 || fstatvfs(m_device->root_fd, &info) != 0)
        return Fail(WharfileError::HostFailure);
    // Widened before multiplying, as the product can exceed 32 bits: 1310720 blocks of 4096 bytes
    // are 0x140000000, stored as 0x40000000 in word 1 and 1 in word 2. The counts are in units of
    // f_frsize, not f_bsize.
    const uint64_t total = uint64_t{info.f_blocks} * info.f_frsize;
    // f_bavail leaves out blocks reserved for privileged users, so this is the space ordinary
    // writes can use.
    const uint64_t free = uint64_t{info.f_bavail} * info.f_frsize;
    m_args[1] = static_cast<uint32_t>(total);
    m_args[2] = static_cast<uint32_t>(total >> 32);
    m_args[3] = static_cast<uint32_t>(free);
    m_args[4] = static_cast<uint32_t>(free >> 32);
    Trace("total=0x%x%08x, free=0x%x%08x", m_args[2], m_args[1], m_args[4], m_args[3]);
    return DONE;
}

uint32_t WharfileCommand::DiskInfoFinish()
{
    // The end pointer is exclusive: words 1 to 4 are copied.
    std::copy(m_args + 1, m_args + 5, arguments + 1);
    return DONE;
}

// Replaces a device name with the name its record carries, returned in word 1, and an empty
// special field in word 2. A successful call also makes that device current.
uint32_t WharfileCommand::CanonicaliseStart()
{
    const char* name = StringArgument(1);
    const std::string device_name = name;
    const char* special = StringArgument(2);
    if ((trace_flags & 8) != 0)
        Trace("host canonicalise \"%s%s%s\" : ", device_name.c_str(), special[0] != '\0' ? "#" : "", special);
    if (SelectDevice(device_name)) {
        const std::string found = m_device->name;
        if ((trace_flags & 8) != 0)
            Trace("\"%s\"", found.c_str());
        if (!AppendString(1, found.c_str()) || !AppendString(2, ""))
            return Fail(WharfileError::NameTooLong);
        return DONE;
    }
    if ((trace_flags & 8) != 0)
        Trace("not found");
    // Both replies are made empty on failure too, so the guest does not read its own input as an
    // answer.
    AppendString(1, "");
    AppendString(2, "");
    return Fail(WharfileError::NoDevice);
}

uint32_t WharfileCommand::SelectDeviceStart()
{
    const char* name = StringArgument(1);
    Trace("selectdevice %s", name);
    return SelectDevice(name) ? DONE : Fail(WharfileError::NoDevice);
}

// Serves both name operations and tells them apart by the copied operation number. A guest can
// list names by raising the index until NoDevice comes back.
uint32_t WharfileCommand::GetNameStart()
{
    const bool printer = m_args[0] == WharfileOp::GetPrinterName;
    const uint32_t index = m_args[1];
    DeviceRecord* device = printer ? m_shared.devices.NthPrinter(index) : m_shared.devices.NthMountInUse(index);
    if (device == nullptr) {
        Trace("getdevicename %d : not found", index);
        AppendString(1, "");
        return Fail(WharfileError::NoDevice);
    }
    Trace("getdevicename %d : %s", index, device->name.c_str());
    return AppendString(1, device->name.c_str()) ? DONE : Fail(WharfileError::NameTooLong);
}

// Parameter 4, the boot option, is the one supported, and it needs a current device.
uint32_t WharfileCommand::GetParamStart()
{
    Trace("host getparam %d : ", m_args[1]);
    if (m_args[1] != 4 || m_device == nullptr)
        return Fail(WharfileError::NotFound);
    arguments[1] = static_cast<uint32_t>(m_device->boot_option);
    Trace("%d", m_device->boot_option);
    return DONE;
}

// The value is stored in the device record, so it belongs to the mount and not to this channel.
uint32_t WharfileCommand::SetParamStart()
{
    Trace("host setparam %d %d", m_args[1], m_args[2]);
    if (m_args[1] != 4 || m_device == nullptr)
        return Fail(WharfileError::NotFound);
    m_device->boot_option = static_cast<int32_t>(m_args[2]);
    return DONE;
}

uint32_t WharfileCommand::MiscOpStart()
{
    const char* path = StringArgument(1);
    Trace("host miscop %d \"%s\"", m_args[2], path);
    return GoBackground();
}

// Locates the file, which also makes it the channel's current record, and then acts on it
// according to word 2: 1 prints, 2 opens it on the host desktop.
uint32_t WharfileCommand::MiscOpHost()
{
    const char* path = StringArgument(1);
    if (LocateFile(path) != DONE)
        return FAILED;
    std::string host;
    {
        std::lock_guard lock(m_shared.handles.Lock());
        // A printer's record has no Exists flag, so a printer name ends here as well.
        if ((m_record->flags & FileFlag::Exists) == 0 || m_record->device == nullptr)
            return Fail(WharfileError::NotFound);
        host = m_record->device->host_path + "/" + Join(m_record->folder, m_record->HostName());
    }
    if (m_args[2] == 1)
        return PrintHostFile();
    if (m_args[2] == 2) {
        // The path is one argument of its own: no shell sees it.
        char* argv[] = {const_cast<char*>("xdg-open"), host.data(), nullptr};
        pid_t child = 0;
        // Waiting collects the child, so no zombie is left. Phase 2 lasts until xdg-open has
        // exited.
        if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) == 0)
            waitpid(child, nullptr, 0);
        return DONE;
    }
    return Fail(WharfileError::UnknownOperation);
}

// Takes what it needs from the record under the lock and then works without it, so a slow printer
// does not hold up other channels' handle operations.
uint32_t WharfileCommand::PrintHostFile()
{
    DeviceRecord* device;
    std::string name, title;
    {
        std::lock_guard lock(m_shared.handles.Lock());
        device = m_record->device;
        name = Join(m_record->folder, m_record->HostName());
        title = m_record->leaf;
    }
    // The file itself, opened beneath the mount: the scheduler never sees a host path.
    const int fd = host_tree::OpenBeneath(device->root_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return MapHostError(false);
    struct stat st {};
    // Opening with O_NONBLOCK keeps a named pipe from stalling the open; this test then turns away
    // whatever is not a regular file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(WharfileError::AccessDenied);
    }
    std::string reason;
    const std::string printer = host_printer::DefaultPrinter(&reason);
    // With no default printer nothing is submitted, and reason then comes from the printer lookup
    // instead of the job.
    const bool sent = !printer.empty() && host_printer::SubmitJob(printer, title, fd, false, &reason);
    close(fd);
    if (sent)
        return DONE;
    ConsolePrintf("Wharfile: cannot print %s on %s: %s\n", name.c_str(),
                  printer.empty() ? "the default printer" : printer.c_str(), reason.c_str());
    return Fail(WharfileError::HostFailure);
}

// Works in a fixed order: check the name, build the record, open its folder, decide on that open
// folder, then add it to the table. A refusal before the last step leaves the table unchanged.
uint32_t WharfileCommand::AddDeviceStart()
{
    const char* name = StringArgument(2);
    const char* host = StringArgument(3);
    const char* options = StringArgument(4);
    Trace("host adddevice 0x%x \"%s\" \"%s\" \"%s\"", m_args[1], name, host, options);
    if (strlen(name) > 255)
        return Fail(WharfileError::NameTooLong);
    // An empty name gets the same error as one already in use.
    if (name[0] == '\0' || m_shared.devices.MountByName(name) != nullptr)
        return Fail(WharfileError::Exists);
    std::unique_ptr<DeviceRecord> device = MountTable::ParseMount(m_args[1] & 3, name, host, options, Component::GetSearchPath());
    if (device == nullptr)
        return Fail(WharfileError::NotFound);
    // Decide on the folder actually opened, so that nothing can swap it afterwards.
    if (!device->OpenRoot())
        return Fail(WharfileError::NotFound);
    bool read_only = false;
    if (!m_shared.devices.InsideConfiguredMount(MountTable::RealPathOf(device->root_fd), &read_only))
        return Fail(WharfileError::AccessDenied);
    // Inside read-only mounts only, the new mount is read-only whatever its options say.
    if (read_only)
        device->read_only = 1;
    // Taken out of the record before it is handed over, so the descriptor has one owner at a time.
    // Afterwards any root the added record holds is closed and this one put in, so the mount uses
    // the very folder that was checked.
    const int root = device->root_fd;
    device->root_fd = -1;
    DeviceRecord* added = m_shared.devices.AddMount(std::move(device));
    added->CloseRoot();
    added->root_fd = root;
    return DONE;
}

// Removes a mount by name. Bit 0 of word 1 is passed on to RemoveMount.
uint32_t WharfileCommand::RemoveDeviceStart()
{
    const char* name = StringArgument(2);
    Trace("host removedevice 0x%x \"%s\"", m_args[1], name);
    DeviceRecord* device = m_shared.devices.MountByName(name);
    if (device == nullptr)
        return Fail(WharfileError::NotFound);
    // Cleared before the removal, so this channel does not keep a pointer to a mount that has left
    // the table.
    if (m_device == device)
        m_device = nullptr;
    m_shared.devices.RemoveMount(device, (m_args[1] & 1) != 0);
    return DONE;
}
