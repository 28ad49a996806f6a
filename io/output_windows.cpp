// Writing an output file whole, for Windows.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "io/output_os.h"

namespace kvx::os {

namespace {

// The volume serial number and the file index together form the identity, so two names compare
// equal when they reach one file. The index comes in two 32-bit halves. The high one is widened
// before the shift, because shifting a 32-bit value by 32 is undefined: halves 1 and 2 give
// 0x100000002.
std::optional<FileId> id_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The errno value closest to what the system said.
int errno_of(DWORD error) {
    // Any code not listed becomes EIO, so a failed call yields a nonzero errno value even where
    // the system's code is unfamiliar.
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_NOT_FOUND: return ENOENT;
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        default: return EIO;
    }
}

// The handle still belongs to the stream: closing the stream closes it, so callers must not pass
// it to CloseHandle.
HANDLE handle_of(std::FILE* f) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime gives a handle as an integer
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

}  // namespace

std::optional<FileId> file_id(const std::filesystem::path& p) {
    // Access 0 asks for the file's attributes alone, and the full sharing flags let other programs
    // keep the file open. Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened.
    const HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileId> id = id_of(h);
    CloseHandle(h);
    return id;
}

std::optional<FileId> file_id(std::FILE* f) {
    if (f == nullptr) return std::nullopt;
    return id_of(handle_of(f));
}

std::uint64_t process_id() noexcept { return GetCurrentProcessId(); }

std::FILE* create_new(const std::filesystem::path& p, const std::filesystem::path&, int& error) {
    // _O_EXCL makes a taken name fail with EEXIST, _O_BINARY stops newline translation, and
    // _O_NOINHERIT keeps child processes from holding the file open.
    const int fd = _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    std::FILE* f = _wfdopen(fd, L"wb");
    if (f == nullptr) {
        // errno is saved before the clean-up calls can change it. The descriptor is still ours
        // when _wfdopen fails, and it is closed first because Windows will not delete a file the C
        // runtime holds open.
        error = errno;
        _close(fd);
        DeleteFileW(p.c_str());
    }
    return f;
}

std::FILE* open_binary_for_writing(const std::filesystem::path& p) { return _wfopen(p.c_str(), L"wb"); }

bool push_to_device(std::FILE* f, int& error) {
    // This reaches only what the system already holds; bytes still in the stream's own buffer must
    // be flushed with fflush first.
    if (FlushFileBuffers(handle_of(f)) != 0) return true;
    error = errno_of(GetLastError());
    return false;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
    // Copying is not allowed here, so a move to another volume fails (EXDEV) instead of turning
    // into a copy that could stop halfway. Write-through makes the call return only once the move
    // is on the disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    error = errno_of(GetLastError());
    return false;
}

void remove_quietly(const std::filesystem::path& p) noexcept { DeleteFileW(p.c_str()); }

}  // namespace kvx::os
