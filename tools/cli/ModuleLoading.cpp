#include "ModuleLoading.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kelvara_tool {

namespace {

std::string FolderOf(const std::string& path, const char* separators) {
    const size_t slash = path.find_last_of(separators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

#if defined(_WIN32)

namespace {

// A path for the loader, which wants backslashes in a full path.
std::wstring WidePath(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), wide.data(), n);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

std::string Utf8(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? Utf8(text, int(n)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// The search flags every load uses: the executable's folder, then System32.
constexpr DWORD kApplicationAndSystem = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// SetDefaultDllDirectories, looked up rather than imported: a Windows 7
// without its loader update (KB2533623) lacks it, and kelvara.exe must still
// start there. Null where it is missing; the search flags are missing too.
using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
SetDefaultDllDirectoriesCall FindSetDefaultDllDirectories() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
}

}  // namespace

void KeepLibrarySearchToApplication() {
    const SetDefaultDllDirectoriesCall keep = FindSetDefaultDllDirectories();
    // Without the call, the current folder at least leaves the search.
    if (keep == nullptr || !keep(kApplicationAndSystem)) SetDllDirectoryW(L"");
}

std::string ExecutableFolder() {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return {};
    return FolderOf(Utf8(path, int(n)), "\\/");
}

std::string PathUnder(const std::string& folder, const std::string& relative) {
    std::string path = folder + "\\" + relative;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool ModuleFileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void* OpenModule(const std::string& path, std::string& error) {
    // PATH stays in the search of a system without the call: no module then.
    if (FindSetDefaultDllDirectories() == nullptr) {
        error = "this Windows cannot keep the search for the DLLs it needs to the executable's folder "
                "(it lacks the loader update KB2533623)";
        return nullptr;
    }
    HMODULE module = LoadLibraryExW(WidePath(path).c_str(), nullptr, kApplicationAndSystem);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        error = SystemMessage(code);
        // The module itself is there (the caller looked): what is missing is
        // a library it imports, which is looked for beside the executable.
        if (code == ERROR_MOD_NOT_FOUND) error += " (a DLL that it needs is not beside the executable)";
    }
    return reinterpret_cast<void*>(module);
}

void* ModuleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

#else

void KeepLibrarySearchToApplication() {}

std::string ExecutableFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return FolderOf(std::string(path, size_t(n)), "/");
}

std::string PathUnder(const std::string& folder, const std::string& relative) { return folder + "/" + relative; }

bool ModuleFileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

void* OpenModule(const std::string& path, std::string& error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = why ? why : "unknown";
    }
    return module;
}

void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

#endif

}  // namespace kelvara_tool
