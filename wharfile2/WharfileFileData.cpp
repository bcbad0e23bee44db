// The host filing system's file data operations ("open", "close", "read", "write",
// "getlength", "setlength", "flush", "getstamp", "setstamp"), and printing through a
// printer device's spool file, reached through the command's table of operations.
//
// Checks and limits: a write that fails part way is taken back, leaving the file's
// length and bytes as they were, and one that would pass 4 GiB is refused as a full
// disc refuses it; the last close types only the host file that was open. A print job
// the host refuses gives 6 and a console line naming the printer, and its spool file is
// kept (named in that line) instead of deleted.
#include "wharfile2/WharfileCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/Module.h"
#include "wharfile2/HostPrinter.h"
#include "wharfile2/HostTree.h"
#include "wharfile2/WharfileShared.h"

namespace {

// 4 GiB: the first byte a 32-bit file position cannot reach.
constexpr uint64_t FILE_LIMIT = 0x100000000ull;

// Whole transfers at a position: false (errno set; EIO for a transfer that stops
// short) unless every byte moved. `move` is pread or pwrite.
template <typename Buffer, typename Move>
bool MoveAll(int fd, Buffer* buffer, size_t count, off_t at, Move move)
{
    for (size_t done = 0; done < count;) {
        const ssize_t n = move(fd, buffer + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* from, size_t count, off_t at)
{
    return MoveAll(fd, from, count, at, pwrite);
}

bool ReadAll(int fd, uint8_t* to, size_t count, off_t at)
{
    return MoveAll(fd, to, count, at, pread);
}

using host_tree::Join;

} // namespace

// File data operations. A background device does its host I/O in phase 2 on the
// worker; "write" writes every byte or fails (never a short count); share modes are
// kept per host file (device and inode), whichever mount, folder or link reaches it: a
// handle that may write refuses further opens, and read handles refuse a writer (13).

bool WharfileCommand::ProtectedHandle(uint32_t handle)
{
    std::lock_guard lock(m_shared.handles.Lock());
    const HandleSlot* slot = m_shared.handles.Slot(handle, HandleSlot::FILE);
    return slot != nullptr && Protected(slot->record->device);
}

int WharfileCommand::DuplicateFile(uint32_t handle, bool* printer)
{
    std::lock_guard lock(m_shared.handles.Lock());
    HandleSlot* slot = m_shared.handles.Slot(handle, HandleSlot::FILE);
    if (slot == nullptr)
        slot = m_shared.handles.Slot(handle, HandleSlot::PRINTER);
    if (slot == nullptr || slot->fd < 0) {
        Fail(WharfileError::NotOpen);
        return -1;
    }
    if (printer != nullptr)
        *printer = slot->kind == HandleSlot::PRINTER;
    const int fd = fcntl(slot->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        MapHostError(false);
    return fd;
}

bool WharfileCommand::OpeningPrinter()
{
    std::lock_guard lock(m_shared.handles.Lock());
    return (m_record->flags & FileFlag::IsPrinter) != 0 && m_record->device != nullptr;
}

uint32_t WharfileCommand::OpenStart()
{
    const uint32_t mode = m_args[1];
    Trace("host open %d : ", mode);
    if (m_device == nullptr)
        return Fail(WharfileError::NotFound);
    if (OpeningPrinter())
        return GoBackground();
    {
        std::lock_guard lock(m_shared.handles.Lock());
        if (m_record->device == nullptr)
            return Fail(WharfileError::HostFailure);
        if (mode == 0 && (m_record->flags & FileFlag::Exists) == 0)
            return Fail(WharfileError::NotFound);
        // A name the catalogue would never show as given is not made (bad name).
        if (mode != 0 && (m_record->flags & FileFlag::Exists) == 0 && m_record->reserved_name)
            return Fail(WharfileError::NoDevice);
        if (mode != 0 && Protected(m_record->device))
            return FAILED;
        if ((m_record->flags & FileFlag::IsDirectory) != 0)
            return Fail(WharfileError::AccessDenied);
        if (m_record->writers > 0 || (mode != 0 && m_record->open_count > 0))
            return Fail(WharfileError::SharingViolation);
    }
    return GoBackground();
}

uint32_t WharfileCommand::OpenHost()
{
    if (OpeningPrinter())
        return OpenPrinterHost();
    const uint32_t mode = m_args[1];
    DeviceRecord* device;
    std::string name;
    bool create;
    HostPath path;
    {
        std::lock_guard lock(m_shared.handles.Lock());
        device = m_record->device;
        name = Join(m_record->folder, m_record->HostName());
        create = mode != 0 && (m_record->flags & FileFlag::Exists) == 0;
        path = {device, Join(m_record->folder, m_record->leaf), m_record->folder, m_record->leaf};
    }
    Trace("\n   opening %s", name.c_str());
    // A new file is made only where nothing answers to its name yet, and never over
    // a host object of the same name.
    if (create && NameTaken(path, nullptr))
        return FAILED;
    // ... and only in a folder the guest can find: a host folder whose name RISC OS
    // cannot express is never found, so a file made there could never be reached.
    if (create && host_tree::ResolveFolder(*device, path.folder) != path.folder)
        return Fail(WharfileError::NotFound);
    int flags = (mode == 0 ? O_RDONLY : O_RDWR | O_CREAT | (create ? O_EXCL : 0)) | O_CLOEXEC | O_NOCTTY |
                O_NONBLOCK;
    const int fd = host_tree::OpenBeneath(device->root_fd, name, flags, 0666);
    if (fd < 0)
        return MapHostError(false);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(WharfileError::AccessDenied);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_file = host_tree::IdOf(st);
    std::lock_guard lock(m_shared.handles.Lock());
    if ((m_record->flags & FileFlag::Exists) == 0) {
        HostEntry entry;
        entry.name = m_record->HostName();
        entry.size = static_cast<uint64_t>(st.st_size);
        entry.write_time = riscos_time::HostTimeFromTimespec(st.st_mtim);
        std::shared_lock map_lock(m_shared.extensions.Lock());
        host_names::HostEntryToGuest(entry, *device, m_shared.extensions.Map(), m_record);
    }
    m_fd = fd;
    return DONE;
}

uint32_t WharfileCommand::OpenFinish()
{
    if (OpeningPrinter())
        return OpenPrinterFinish();
    const uint32_t mode = m_args[1];
    const int fd = m_fd;
    m_fd = -1;
    if (fd < 0)
        return Fail(WharfileError::HostFailure);
    std::lock_guard lock(m_shared.handles.Lock());
    // The share modes hold for the host file itself, whichever mount, folder or link
    // leads to it; checked here, where the handle joins the table, so that no other
    // channel's open slips in between.
    if (!m_shared.handles.MayShare(m_file, mode != 0)) {
        close(fd);
        return Fail(WharfileError::SharingViolation);
    }
    const uint32_t slot = m_shared.handles.AllocateHandleSlot(m_record, HandleSlot::FILE);
    if (slot == 0) {
        close(fd);
        return Fail(WharfileError::TooManyOpen);
    }
    HandleSlot* s = m_shared.handles.AnySlot(slot);
    s->fd = fd;
    s->writer = mode != 0;
    s->file = m_file;
    if (s->writer)
        ++m_record->writers;
    m_shared.handles.AddOpen(m_record);
    Trace("\n opened handle:%d open_count = %d", m_record->id, m_record->open_count);
    arguments[1] = slot;
    Trace(" : %d", slot);
    return DONE;
}

uint32_t WharfileCommand::OpenPrinterHost()
{
    std::string printer;
    {
        std::lock_guard lock(m_shared.handles.Lock());
        printer = m_record->device->host_path;
        m_record->riscos_name = m_record->device->name;
    }
    std::string reason;
    if (!host_printer::PrinterExists(printer, &reason)) {
        ConsolePrintf("Wharfile: no printer %s: %s\n", printer.c_str(), reason.c_str());
        return Fail(WharfileError::HostFailure);
    }
    std::string spool_path;
    const int fd = host_printer::MakeSpoolFile(&spool_path);
    if (fd < 0)
        return MapHostError(false);
    m_fd = fd;
    m_spool_path = spool_path;
    m_printer = printer;
    return DONE;
}

uint32_t WharfileCommand::OpenPrinterFinish()
{
    const int fd = m_fd;
    const std::string spool_path = m_spool_path;
    m_fd = -1;
    m_spool_path.clear();
    if (fd < 0)
        return Fail(WharfileError::HostFailure);
    std::lock_guard lock(m_shared.handles.Lock());
    const uint32_t slot = m_shared.handles.AllocateHandleSlot(m_record, HandleSlot::PRINTER);
    if (slot == 0) {
        close(fd);
        unlink(spool_path.c_str());
        return Fail(WharfileError::TooManyOpen);
    }
    HandleSlot* s = m_shared.handles.AnySlot(slot);
    s->fd = fd;
    s->spool_path = spool_path;
    s->printer = std::move(m_printer);
    m_printer.clear();
    arguments[1] = slot;
    Trace(" : %d", slot);
    return DONE;
}

uint32_t WharfileCommand::CloseStart()
{
    Trace("host close %d", m_args[1]);
    std::lock_guard lock(m_shared.handles.Lock());
    if (m_shared.handles.Slot(m_args[1], HandleSlot::FILE) == nullptr &&
        m_shared.handles.Slot(m_args[1], HandleSlot::PRINTER) == nullptr)
        return Fail(WharfileError::NotOpen);
    m_slot = m_args[1];
    return GoBackground();
}

uint32_t WharfileCommand::CloseHost()
{
    std::unique_lock lock(m_shared.handles.Lock());
    if (HandleSlot* printer = m_shared.handles.Slot(m_slot, HandleSlot::PRINTER)) {
        // The handle goes now; the job is sent without holding the handle table lock.
        const int fd = printer->fd;
        const std::string spool_path = printer->spool_path;
        const std::string name = printer->printer;
        printer->fd = -1;
        printer->spool_path.clear();
        m_shared.handles.FreeHandleSlot(m_slot);
        lock.unlock();
        return SendSpool(fd, spool_path, name);
    }
    HandleSlot* slot = m_shared.handles.Slot(m_slot, HandleSlot::FILE);
    if (slot == nullptr)
        return Fail(WharfileError::NotOpen);
    OpenFileRecord* record = slot->record;
    const host_tree::FileId file = slot->file;
    const bool ok = slot->fd < 0 || close(slot->fd) == 0;
    const int saved = errno;
    slot->fd = -1;
    if (slot->writer && record->writers > 0)
        --record->writers;
    slot->writer = false;
    Trace("closing handle:%d   open_count = %d", record->id, record->open_count);
    CloseRecord(record, file);
    m_shared.handles.FreeHandleSlot(m_slot);
    errno = saved;
    return MapHostError(ok);
}

uint32_t WharfileCommand::SendSpool(int fd, const std::string& spool_path, const std::string& printer)
{
    std::string reason;
    const bool sent = host_printer::SubmitJob(printer, host_printer::SPOOL_JOB_TITLE, fd, true, &reason);
    if (fd >= 0)
        close(fd);
    if (sent) {
        unlink(spool_path.c_str());
        return DONE;
    }
    ConsolePrintf("Wharfile: printer %s refused the job: %s; the spool file is kept as %s\n", printer.c_str(),
                  reason.c_str(), spool_path.c_str());
    return Fail(WharfileError::HostFailure);
}

uint32_t WharfileCommand::ReadWriteStart()
{
    const bool write = m_args[0] == WharfileOp::Write;
    Trace(write ? "host write %d %d %d : " : "host read %d %d %d : ", m_args[1], m_args[2], m_args[3]);
    if (write && ProtectedHandle(m_args[1]))
        return FAILED;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = DuplicateFile(m_args[1]);
    if (m_fd < 0)
        return FAILED;
    // Positions are 32-bit: bytes from 4 GiB on could never be read back, so a write
    // that would reach them is refused before anything is written, as a full disc
    // refuses one.
    if (write && uint64_t{m_args[2]} + std::min(m_args[3], buffer_size) > FILE_LIMIT) {
        close(m_fd);
        m_fd = -1;
        return Fail(ErrorFromErrno(ENOSPC));
    }
    return GoBackground();
}

uint32_t WharfileCommand::ReadWriteHost()
{
    const bool write = m_args[0] == WharfileOp::Write;
    const uint32_t count = std::min(m_args[3], buffer_size);
    const int fd = m_fd;
    m_fd = -1;
    const off_t position = static_cast<off_t>(m_args[2]);
    uint8_t* buffer = Buffer();
    size_t done = 0;
    bool ok = true;
    if (write) {
        // What the write may change is kept first (the length, and the bytes it
        // overwrites), so that a write that fails part way (a full disc, the file size
        // limit) can be taken back: the guest was told it failed, so none of it stays.
        struct stat st {};
        ok = fstat(fd, &st) == 0;
        const off_t old_size = st.st_size;
        std::vector<uint8_t> old;
        if (ok && position < old_size) {
            old.resize(static_cast<size_t>(std::min<off_t>(static_cast<off_t>(count), old_size - position)));
            ok = ReadAll(fd, old.data(), old.size(), position);
        }
        if (ok) {
            ok = WriteAll(fd, buffer, count, position);
            bool nobuffer;
            {
                std::lock_guard lock(m_shared.handles.Lock());
                nobuffer = m_device != nullptr && m_device->nobuffer != 0;
            }
            if (ok && nobuffer && count > 0)
                ok = fdatasync(fd) == 0;
            if (!ok) {
                const int saved = errno;
                if (!old.empty())
                    WriteAll(fd, old.data(), old.size(), position);
                if (fstat(fd, &st) == 0 && st.st_size > old_size && ftruncate(fd, old_size) != 0)
                    ConsolePrintf("Wharfile: a failed write could not be taken back\n");
                errno = saved;
            }
        }
        done = ok ? count : 0;
    } else {
        while (done < count) {
            const ssize_t n = pread(fd, buffer + done, count - done, position + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    const int saved = errno;
    close(fd);
    if (!ok) {
        errno = saved;
        return MapHostError(false);
    }
    m_args[1] = static_cast<uint32_t>(done);
    Trace("%d", m_args[1]);
    return DONE;
}

uint32_t WharfileCommand::ResultFinish()
{
    arguments[1] = m_args[1];
    return DONE;
}

uint32_t WharfileCommand::FileHandleStart()
{
    const uint32_t op = m_args[0];
    if (op == WharfileOp::GetLength)
        Trace("host getlength %d : ", m_args[1]);
    else if (op == WharfileOp::SetLength)
        Trace("host setlength %d %d", m_args[1], m_args[2]);
    else
        Trace("host flush %d", m_args[1]);
    if (op == WharfileOp::SetLength && ProtectedHandle(m_args[1]))
        return FAILED;
    if (m_fd >= 0)
        close(m_fd);
    bool printer = false;
    m_fd = DuplicateFile(m_args[1], &printer);
    if (m_fd < 0)
        return FAILED;
    if (printer && op == WharfileOp::Flush) {
        // A spool file has nothing to flush to.
        close(m_fd);
        m_fd = -1;
        return DONE;
    }
    return GoBackground();
}

uint32_t WharfileCommand::FileHandleHost()
{
    const uint32_t op = m_args[0];
    const int fd = m_fd;
    m_fd = -1;
    bool ok;
    if (op == WharfileOp::GetLength) {
        struct stat st {};
        ok = fstat(fd, &st) == 0;
        if (ok) {
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            m_args[1] = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
            Trace("%d", m_args[1]);
        }
        close(fd);
        return ok ? DONE : Fail(WharfileError::HostFailure);
    }
    if (op == WharfileOp::SetLength)
        ok = ftruncate(fd, static_cast<off_t>(m_args[2])) == 0;
    else
        ok = fsync(fd) == 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return MapHostError(ok);
}

uint32_t WharfileCommand::StampStart()
{
    const bool set = m_args[0] == WharfileOp::SetStamp;
    std::lock_guard lock(m_shared.handles.Lock());
    if (set)
        Trace("host setstamp %d 0x%08x%08x", m_args[1], m_args[2], m_args[3]);
    else
        Trace("host getstamp %d :", m_args[1]);
    HandleSlot* slot = m_shared.handles.Slot(m_args[1], HandleSlot::FILE);
    if (slot == nullptr) {
        if (m_shared.handles.Slot(m_args[1], HandleSlot::PRINTER) == nullptr)
            return Fail(WharfileError::NotOpen);
        // A printer has no stamp: it reads 0 and 0 and ignores a new one.
        if (!set) {
            arguments[1] = 0;
            arguments[2] = 0;
            Trace("0x%08x%08x", 0u, 0u);
        }
        return DONE;
    }
    OpenFileRecord* record = slot->record;
    if (set) {
        if (Protected(record->device))
            return FAILED;
        if (m_args[2] != 0 || m_args[3] != 0) {
            record->load = m_args[2];
            record->exec = m_args[3];
        }
        return DONE;
    }
    arguments[1] = record->load;
    arguments[2] = record->exec;
    Trace("0x%08x%08x", record->load, record->exec);
    return DONE;
}
