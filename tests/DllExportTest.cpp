// The DLL's export and import tables, read from the module that Windows
// loaded: exactly the seven functions under plain names and ordinals 1 to 7,
// and no import but system DLLs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "support/Api.h"
#include "support/DllExports.h"

namespace kelvara_test {
// Declared here by hand; the three tests take the module handle from it and stop at once if it is
// null.
HMODULE LoadedModule();
}

using namespace kelvara_test;

namespace {

// A module handle is the address the DLL is mapped at, so the DOS header lies right there and its
// e_lfanew gives the distance to the NT headers.
const IMAGE_NT_HEADERS* Headers(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// The image is mapped by the loader, so an RVA becomes an address by adding the base; the section
// translation a file on disk would need does not arise.
template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

TEST(DllExports, ExactlySevenPlainNamesWithOrdinalsOneToSeven) {
    HMODULE module = LoadedModule();
    ASSERT_NE(module, nullptr) << "KelvaraModule.dll did not load";
    const IMAGE_DATA_DIRECTORY& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 7u);
    // An ASSERT, unlike the checks before it, since the loop below walks both tables by this
    // count.
    ASSERT_EQ(exports->NumberOfNames, 7u);
    const DWORD* names = At<DWORD>(module, exports->AddressOfNames);
    const WORD* ordinals = At<WORD>(module, exports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const std::string name = At<char>(module, names[i]);
        // The table holds zero-based indexes into the function table; adding Base gives the public
        // ordinal, so index 0 with Base 1 is ordinal 1.
        const unsigned ordinal = ordinals[i] + exports->Base;
        bool known = false;
        // Name and ordinal must match within one entry, so two known names with swapped ordinals
        // fail.
        for (const ExportName& e : kExportNames) known = known || (name == e.name && ordinal == e.ordinal);
        EXPECT_TRUE(known) << name << " @" << ordinal;
    }
}

TEST(DllExports, NameAndOrdinalReachTheSameFunction) {
    HMODULE module = LoadedModule();
    ASSERT_NE(module, nullptr);
    for (const ExportName& e : kExportNames) {
        FARPROC byName = GetProcAddress(module, e.name);
        ASSERT_NE(byName, nullptr) << e.name;
        // MAKEINTRESOURCEA passes the ordinal in the place of the name pointer, which makes
        // GetProcAddress look up by number.
        EXPECT_EQ(byName, GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal))) << e.name;
    }
    EXPECT_EQ(AvailableApis().size(), 2u);
}

TEST(DllExports, ImportsSystemDllsOnly) {
    HMODULE module = LoadedModule();
    ASSERT_NE(module, nullptr);
    const IMAGE_DATA_DIRECTORY& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"};
    // The import table has no count; a descriptor whose Name is 0 ends it.
    for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name != 0; ++d) {
        const std::string name = Lower(At<char>(module, d->Name));
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        const bool apiSet = name.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(system.count(name) == 1 || apiSet) << "imports " << name;
    }
}
