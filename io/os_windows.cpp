// Operating-system layer for reading, for Windows. Names are UTF-8 inside the
// program and UTF-16 towards the system.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "io/os.h"

namespace kvx::os {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int size = static_cast<int>(s.size());
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), size, nullptr, 0);
    // Bytes that are not UTF-8 become replacement characters rather than
    // nothing, so that such a name fails to open instead of opening another.
    const DWORD flags = n > 0 ? MB_ERR_INVALID_CHARS : 0;
    if (n <= 0) n = MultiByteToWideChar(CP_UTF8, 0, s.data(), size, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, s.data(), size, w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w, std::size_t length) {
    if (length == 0) return {};
    const int size = static_cast<int>(length);
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, size, s.data(), n, nullptr, nullptr);
    return s;
}

std::string narrow(const wchar_t* w) { return narrow(w, std::wcslen(w)); }

// Symbolic links and junctions are reparse points whose tag is a name
// surrogate. Other reparse points (deduplicated or compressed files, cloud
// placeholders) are ordinary files to the user and are converted as such.
bool is_link_entry(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(data.dwReserved0);
}

bool has_wildcard(const std::wstring& name) { return name.find_first_of(L"*?") != std::wstring::npos; }

// The directory entry of a single file, looked up the way the file system
// compares names.
bool find_entry(const std::wstring& path, WIN32_FIND_DATAW& data) {
    if (path.empty() || has_wildcard(path)) return false;
    const HANDLE h = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// Whether standard output was found closed at the start.
bool output_was_closed = false;

// The console's output code page, put back when the program ends.
UINT saved_output_code_page = 0;

void restore_output_code_page() noexcept {
    if (saved_output_code_page != 0) SetConsoleOutputCP(saved_output_code_page);
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
    // The wide command line, not argv: argv is in the ANSI code page, which
    // cannot hold every file name, and the C runtime may have expanded a
    // wildcard that the converter matches itself.
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

namespace {

// Whether a standard handle leads anywhere: a closed one is null, invalid,
// or a number that no longer names a handle and that the next file opened
// may be given.
bool is_open_handle(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Standard handle `which` and the C library's descriptor `fd` on the null
// device.
bool open_on_null_device(DWORD which, int fd) {
    const int nul = _wopen(L"NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (nul < 0) return false;
    const bool moved = nul == fd || _dup2(nul, fd) == 0;
    if (nul != fd) _close(nul);
    return moved && SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace

bool prepare_standard_output() {
    constexpr DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const DWORD which = standard[fd];
        const intptr_t crt = _get_osfhandle(fd);
        const bool open = is_open_handle(GetStdHandle(which)) && crt != -1 && crt != -2 &&
                          is_open_handle(reinterpret_cast<HANDLE>(crt));
        if (!open && which == STD_OUTPUT_HANDLE) output_was_closed = true;
        if (!open && !open_on_null_device(which, fd)) return false;
    }
    // Messages are the same bytes on every system: no "\r" before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Names are UTF-8; a console shows them right only in that code page.
    DWORD mode = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        const UINT previous = GetConsoleOutputCP();
        if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            saved_output_code_page = previous;
            std::atexit(restore_output_code_page);
        }
    }
    return true;
}

void restore_standard_output() noexcept { restore_output_code_page(); }

bool standard_output_was_closed() noexcept { return output_was_closed; }

std::vector<DirEntry> list_directory(const std::filesystem::path& dir) {
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAW data;
    // "D:" / "*" is "D:*", the current directory of drive D.
    const std::wstring pattern = (dir / L"*").native();
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring_view wname(data.cFileName);
        if (wname == L"." || wname == L"..") continue;
        const DWORD attr = data.dwFileAttributes;
        const std::string name = narrow(data.cFileName);
        const bool regular = (attr & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attr & FILE_ATTRIBUTE_DEVICE) == 0 &&
                             !is_link_entry(data);
        const bool hidden = name.starts_with('.') || (attr & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entries.push_back({name, regular, hidden});
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return entries;
}

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(widen(name)); }

std::filesystem::path path_in(const std::string& dir, const std::string& name) {
    // The file's own spelling where one matches as the file system compares
    // names (case-insensitively beyond ASCII), so that the converted file
    // keeps the name it had.
    const std::filesystem::path where(widen(dir));
    const std::wstring wide = widen(name);
    WIN32_FIND_DATAW data;
    if (wide.find_first_of(L"\\/:") == std::wstring::npos && find_entry((where / wide).native(), data)) {
        return where / std::wstring(data.cFileName);
    }
    return where / wide;
}

bool is_link(const std::filesystem::path& p) {
    WIN32_FIND_DATAW data;
    return find_entry(p.native(), data) && is_link_entry(data);
}

bool may_write(const std::filesystem::path&) { return true; }

std::FILE* open_for_reading(const std::filesystem::path& p) {
    std::FILE* f = _wfopen(p.c_str(), L"rb");
    if (f == nullptr) return nullptr;
    // A device name ("CON.KVX", "NUL.KVX" on older Windows) opens a device,
    // not a file; it is no input.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::size_t read_some(std::FILE* f, unsigned char* dst, std::size_t n, int& error) noexcept {
    error = 0;
    const std::size_t got = std::fread(dst, 1, n, f);
    if (got == 0 && std::ferror(f) != 0) error = errno != 0 ? errno : EIO;
    return got;
}

bool rewind_file(std::FILE* f) noexcept {
    std::clearerr(f);
    return std::fseek(f, 0, SEEK_SET) == 0;
}

// Windows has no such hint for a stream; the cache manager copes on its own.
void release_cached(std::FILE*, std::uint64_t, std::uint64_t) noexcept {}

}  // namespace kvx::os
