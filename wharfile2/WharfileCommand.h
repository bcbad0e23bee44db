// WharfileCommand: one channel's command of the host filing system. The driver names
// the operation in argument 0 and starts the channel; the command runs in up to three
// phases: 1 on the emulation thread inside the start write, 2 (host I/O) at once or on
// the channel's own worker thread for a background device, 3 (Completing) on the
// emulation thread, where results go into the arguments and the buffer.
//
// Threads: phases 1 and 3 on the emulation thread, phase 2 on the worker for a
// background device. The state the commands share (WharfileShared: the handle table with
// the records, the mount table, the extension map) is reached only through it and
// under its locks; the command knows its card only to post the worker's completion.
// Host handles live in the handle slots, never in argument words.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/Sync.h"
#include "wharfile2/HostCommandPodule.h"
#include "wharfile2/HostNames.h"
#include "wharfile2/HostTree.h"

struct DirectorySearch;
struct WharfileShared;

// Filing-system error numbers, as the driver reads them.
namespace WharfileError {
enum : uint32_t {
    None = 0,
    UnknownOperation = 3,
    NotFound = 4,
    HostFailure = 6,
    NoDevice = 8,
    AccessDenied = 9,
    TooManyOpen = 10,
    Exists = 11,
    NotOpen = 12,
    SharingViolation = 13,
    NotEmpty = 14,
    NameTooLong = 15,
    // The mount is read-only (marked so, or on a read-only host file system): the
    // driver gives RISC OS's protected-disc error.
    Protected = 16,
};
}

// Operation numbers (argument 0).
namespace WharfileOp {
enum : uint32_t {
    Open = 0,
    Close = 1,
    Read = 2,
    Write = 3,
    GetLength = 6,
    SetLength = 7,
    Flush = 11,
    ReadCat = 12,
    WriteCat = 13,
    Remove = 15,
    Rename = 16,
    Mkdir = 17,
    StartDir = 18,
    DirNext = 19,
    CloseDir = 20,
    DiskInfo = 21,
    Startup = 22,
    Shutdown = 23,
    SelectFile = 24,
    Canonicalise = 25,
    SelectDevice = 26,
    GetDeviceName = 27,
    GetParam = 29,
    SetParam = 30,
    MiscOp = 31,
    GetPrinterName = 32,
    GetStamp = 35,
    SetStamp = 36,
    AddDevice = 37,
    RemoveDevice = 38,
};
}

class WharfileCommand : public HostCommand {
public:
    // Operation results.
    static constexpr uint32_t DONE = 0;
    static constexpr uint32_t FAILED = 1;
    static constexpr uint32_t BACKGROUND = 2;

    // A command of the card's channel; `shared` outlives it.
    WharfileCommand(HostCommandPodule* card, WharfileShared& shared);
    ~WharfileCommand() override;

    void Execute() override;
    void Completing() override;
    void Complete() override;

    // Runs the given phase of the operation named in argument 0: its handler from the
    // operation table, DONE when it has none; an unknown operation fails with error 3 in
    // phase 1.
    uint32_t DispatchOp(uint32_t phase);
    // Phase 2 on the worker for a background device (BACKGROUND), else at once.
    uint32_t GoBackground();
    // The filing-system error of a host errno (unmapped ones are reported).
    uint32_t ErrorFromErrno(int error);
    // success: error 0, result 0; failure: the mapped errno, result 1.
    uint32_t MapHostError(bool success);
    void SetCurrentRecord(OpenFileRecord* record);
    bool SelectDevice(const std::string& name);
    uint32_t LocateFile(const char* path);

    uint32_t Phase() const { return m_phase.load(); }

private:
    uint32_t Fail(uint32_t error);
    // Copies the argument words and the operation's string arguments (bounded, the
    // terminator checked) as the command starts; false when a string it needs does not
    // lie inside the buffer. A special field that does not is taken as empty.
    bool TakeArguments();
    // The copy of a string argument taken at the start.
    const char* StringArgument(uint32_t argument) const { return m_text[argument].c_str(); }
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WorkerThread();
    // One open host file less on the record; when it was the last, its type and stamp
    // go to the host file, when the record's name still leads to `file`, the one that
    // was open.
    void CloseRecord(OpenFileRecord* record, const host_tree::FileId& file);
    // True (with error 13) when a file handle is open on the entry's host object or, for
    // a folder, on a file beneath it, however that file was reached (another mount of
    // the folder, a link). Called with the handle table locked: each folder the open
    // files are in is walked up once, to the entry's mount root at most.
    bool HoldsOpenFile(const OpenFileRecord& entry);
    // A fresh record becomes current when another holder shares this one.
    void FreshRecordIfShared();
    // A path to a mount (not a printer); false with error 8 (15 when a leaf or the whole
    // path is too long for the host).
    bool Translate(const char* guest, HostPath* out);
    // True (with error 16) when the device is a mount marked read-only.
    bool Protected(const DeviceRecord* device);
    // The same for the mount of an open file handle.
    bool ProtectedHandle(uint32_t handle);
    // True (with error 11) when a host object other than `self` (folder and host name
    // beneath the same mount; none when null) already answers to the path's RISC OS
    // name: exactly, in another case, with a typed suffix or with a mapped extension.
    bool NameTaken(const HostPath& path, const OpenFileRecord* self);

    // A duplicate of an open file or printer handle's host descriptor (the handle may
    // close while the I/O runs); -1 with error 12 when the slot is neither. `printer`
    // tells which it was.
    int DuplicateFile(uint32_t handle, bool* printer = nullptr);
    // The current record is a printer's ("open" spools).
    bool OpeningPrinter();
    // Sends a closed printer handle's spool file as one job; a refused job keeps it.
    uint32_t SendSpool(int fd, const std::string& spool_path, const std::string& printer);
    // Prints a host file on the default printer (miscop 1).
    uint32_t PrintHostFile();

    // The operations, one row each (WharfileCommand.cpp): the string arguments an
    // operation needs and its handler for each phase. A handler returns DONE, FAILED
    // (error set) or BACKGROUND.
    using Handler = uint32_t (WharfileCommand::*)();
    struct Operation {
        uint32_t number;
        const char* name;  // the driver's name for it
        uint32_t strings;  // bit n: argument n is a buffer offset of a string it needs
        uint32_t traced;   // bit n: argument n is a special field it only traces
        Handler start;     // phase 1
        Handler host;      // phase 2 (none: nothing to do)
        Handler finish;    // phase 3 (none: nothing to do)
    };
    static constexpr uint32_t OPERATION_NUMBERS = 64;
    static const Operation OPERATIONS[];
    // The row of an operation number, none for an unknown one.
    static const Operation* FindOperation(uint32_t number);

    // File data operations (WharfileFileData.cpp).
    uint32_t OpenStart();
    uint32_t OpenHost();
    uint32_t OpenFinish();
    uint32_t OpenPrinterHost();
    uint32_t OpenPrinterFinish();
    uint32_t CloseStart();
    uint32_t CloseHost();
    uint32_t ReadWriteStart();
    uint32_t ReadWriteHost();
    // Argument 1 := the count or length phase 2 left.
    uint32_t ResultFinish();
    uint32_t FileHandleStart();  // "getlength", "setlength", "flush"
    uint32_t FileHandleHost();
    uint32_t StampStart();  // "getstamp", "setstamp"
    // Catalogue, directory, device and other operations.
    uint32_t ReadCatStart();
    uint32_t WriteCatStart();
    uint32_t WriteCatHost();
    uint32_t ChangeEntryStart();  // what remove and rename check first
    uint32_t RemoveStart();
    uint32_t RemoveHost();
    uint32_t RenameStart();
    uint32_t RenameHost();
    uint32_t MkdirStart();
    uint32_t MkdirHost();
    uint32_t StartDirStart();
    uint32_t StartDirHost();
    uint32_t StartDirFinish();
    uint32_t DirNextStart();
    uint32_t DirNextHost();
    uint32_t DirNextFinish();
    uint32_t CloseDirStart();
    uint32_t CloseDirHost();
    uint32_t CloseDirFinish();
    uint32_t DiskInfoStart();
    uint32_t DiskInfoHost();
    uint32_t DiskInfoFinish();
    uint32_t StartupStart();
    uint32_t ShutdownStart();
    uint32_t SelectFileStart();
    uint32_t SelectFileHost();
    uint32_t CanonicaliseStart();
    uint32_t SelectDeviceStart();
    uint32_t GetNameStart();  // "getdevicename", getprintername
    uint32_t GetParamStart();
    uint32_t SetParamStart();
    uint32_t MiscOpStart();
    uint32_t MiscOpHost();
    uint32_t AddDeviceStart();
    uint32_t RemoveDeviceStart();

    HostCommandPodule* m_card;
    WharfileShared& m_shared;
    // The argument words and string arguments as they were when the command started:
    // every phase reads these, never the guest's words or buffer, which the guest may
    // go on writing while phase 2 runs. Phase 2 leaves its results here too, and
    // phase 3 hands them to the guest's words.
    uint32_t m_args[ARGUMENTS] = {};
    std::string m_text[ARGUMENTS];
    DeviceRecord* m_device;
    OpenFileRecord* m_record;
    std::atomic<uint32_t> m_phase;
    platform::Event m_start;
    std::atomic<bool> m_quit;
    std::thread m_worker;
    // Phase 2 results kept for phase 3 (never handed to the guest).
    HostPath m_path;
    uint32_t m_slot;           // "dirnext"/"closedir": the slot being worked on
    bool m_search_done;        // "startdir": no entry left
    std::unique_ptr<DirectorySearch> m_search;  // "startdir": the search made in phase 2
    int m_fd;                  // "open": the host file (or spool file) opened in phase 2
    host_tree::FileId m_file;  // "open": the identity of that host file
    std::string m_spool_path;  // "open" on a printer: the spool file made in phase 2
    std::string m_printer;     // "open" on a printer: the host printer
};
