// The converter's replacing of files and its cleanup on an interruption, for
// Windows: every Windows call of the converter's own is here.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "converter/replace.h"

namespace kvx::os {

namespace {

std::string system_message(DWORD code) {
    wchar_t text[512];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   static_cast<DWORD>(std::size(text)), nullptr);
    const std::u8string utf8 = n > 0 ? std::filesystem::path(std::wstring(text, n)).u8string() : std::u8string();
    std::string message(utf8.begin(), utf8.end());
    while (!message.empty() &&
           (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "system error";
    return message + ", Windows error " + std::to_string(code);
}

bool is_transient(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

// The new file that create_new made and an interruption removes (empty when
// there is none), and the message. The console's handler runs on a thread of
// its own: the lock keeps it out while the new file is made, renamed or
// removed, and once it has it, it keeps it until the program has ended.
SRWLOCK new_file_lock = SRWLOCK_INIT;
std::wstring& new_file = *new std::wstring;  // never destroyed, as replaced_message below
const char* interrupted_message = "";
// The message while no file is converted yet, or a file is under way; and
// the one from the moment a file has taken its input's place.
const char* base_message = "";
// Never destroyed: the console's handler may run while the program's static
// objects are destroyed at its end.
std::string& replaced_message = *new std::string;

class HeldOff {
public:
    HeldOff() { AcquireSRWLockExclusive(&new_file_lock); }
    ~HeldOff() { ReleaseSRWLockExclusive(&new_file_lock); }
    HeldOff(const HeldOff&) = delete;
    HeldOff& operator=(const HeldOff&) = delete;
};

// Called with the lock held.
void remove_new_file_and_say_so() noexcept {
    // The new file may still be open: it was opened to allow this, and its
    // name goes at once or when the program ends and closes it.
    if (!new_file.empty()) DeleteFileW(new_file.c_str());
    new_file.clear();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), interrupted_message,
              static_cast<DWORD>(std::strlen(interrupted_message)), &written, nullptr);
}

// The lock is kept: nothing of the program runs on. The program ends as
// Windows ends one for these events, with STATUS_CONTROL_C_EXIT, at once:
// the C library's cleanup at exit could wait for a lock of the stopped
// main thread.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    AcquireSRWLockExclusive(&new_file_lock);
    remove_new_file_and_say_so();
    restore_standard_output();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

bool handle_interruptions(const char* message) {
    base_message = message;
    interrupted_message = message;
    // A program without a console gets none of its events, and a refusal to
    // register a handler for them costs nothing there.
    static_cast<void>(SetConsoleCtrlHandler(on_console_event, TRUE));
    return true;
}

void clean_up_as_interrupted() noexcept {
    const HeldOff held;
    remove_new_file_and_say_so();
}

void remove_current_temporary() noexcept {
    const HeldOff held;
    if (!new_file.empty()) DeleteFileW(new_file.c_str());
    new_file.clear();
}

namespace {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    id.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
    id.links = info.nNumberOfLinks;
    return id;
}

// What the name holds now: its file ID and last-write time.
bool identify_name(const std::filesystem::path& p, FileIdentity& id) noexcept {
    const HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (known) id = identity_of(info);
    return known;
}

}  // namespace

bool identify(std::FILE* f, FileIdentity& id) noexcept {
    const intptr_t handle = _get_osfhandle(_fileno(f));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == -1 || GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info) == 0) return false;
    id = identity_of(info);
    return true;
}

// Windows has no sticky directories: who may replace a file is its access
// control list's matter, which the rename itself consults.
bool may_replace(const std::filesystem::path&, const FileIdentity&) noexcept { return true; }

int may_create_in(const std::filesystem::path&) noexcept { return 0; }

// The attributes Windows users see are kept by replace_file.
bool copy_attributes(std::FILE*, std::FILE*, std::string&, int&) { return true; }

std::FILE* create_new(const std::filesystem::path& p, std::string* error, int* error_number) {
    std::wstring path = p.native();
    const HeldOff held;
    // CREATE_NEW fails when the name exists in any form, a link included.
    // Sharing for deletion lets an interruption remove it while it is open.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (error != nullptr) *error = system_message(code);
        if (error_number != nullptr)
            *error_number = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                            : code == ERROR_ACCESS_DENIED                             ? EACCES
                                                                                      : EIO;
        return nullptr;
    }
    std::FILE* f = nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
    } else {
        f = _fdopen(fd, "wb");
        if (f == nullptr) _close(fd);
    }
    if (f == nullptr) {
        DeleteFileW(path.c_str());
        return nullptr;
    }
    new_file.swap(path);
    interrupted_message = base_message;
    return f;
}

// A new file belongs to the user who makes it; the attributes that Windows
// users see are kept by replace_file.
void copy_owner(std::FILE*, std::FILE*) noexcept {}

void remove_new(const std::filesystem::path& p) noexcept {
    const HeldOff held;
    DeleteFileW(p.c_str());
    new_file.clear();
}

bool sync_to_disk(std::FILE* f) {
    const intptr_t handle = _get_osfhandle(_fileno(f));
    if (handle == -1) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

Replaced replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                      const std::string& said_after, const FileIdentity* expected, int* error_number) {
    if (error_number != nullptr) *error_number = 0;
    // One step, never a copy and delete. Virus scanners and indexers open a
    // new or changed file for a moment; a short, bounded wait rides that out.
    // The new file looks to the user as the old one did: a hidden or system
    // file stays so (the C library's permissions carry only read-only).
    const DWORD old_attributes = GetFileAttributesW(to.c_str());
    const DWORD kept = old_attributes == INVALID_FILE_ATTRIBUTES
                           ? 0
                           : old_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (kept != 0) {
        const DWORD new_attributes = GetFileAttributesW(from.c_str());
        if (new_attributes == INVALID_FILE_ATTRIBUTES ||
            !SetFileAttributesW(from.c_str(), (new_attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL}) | kept)) {
            error = "cannot give the new file the old one's attributes: " + system_message(GetLastError());
            return Replaced::failed;
        }
    }
    constexpr int attempts = 20;
    constexpr DWORD pause_ms = 50;
    DWORD code = ERROR_SUCCESS;
    const HeldOff held;
    if (expected != nullptr) {
        // The file ID, size and last-write time are what they were when the
        // file was read: another program's save meanwhile is not overwritten.
        FileIdentity now;
        if (!identify_name(to, now) || now.device != expected->device || now.inode != expected->inode ||
            now.size != expected->size || now.modified != expected->modified) {
            DeleteFileW(from.c_str());
            new_file.clear();
            return Replaced::changed;
        }
    }
    for (int i = 0; i < attempts; ++i) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            new_file.clear();
            if (!said_after.empty()) {
                replaced_message = said_after;
                interrupted_message = replaced_message.c_str();
            }
            return Replaced::done;
        }
        code = GetLastError();
        if (!is_transient(code)) break;
        if (i + 1 < attempts) Sleep(pause_ms);
    }
    error = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                ? "the file is in use by another program, Windows error " + std::to_string(code)
                : system_message(code);
    return Replaced::failed;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns only when the new name is on
// the disk.
bool sync_directory(const std::filesystem::path&, std::string&) { return true; }

// Windows has no signals to take over: the module is not built there, and
// the program handles the console's events itself.
LibraryInterruptions::LibraryInterruptions(bool) {}
LibraryInterruptions::~LibraryInterruptions() = default;
bool LibraryInterruptions::interrupted() const noexcept { return false; }
bool stop_requested() noexcept { return false; }

}  // namespace kvx::os
