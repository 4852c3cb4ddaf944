// Loads KelvaraModule.dll as a host would and resolves its exports twice: by
// their plain names and by their ordinals.
#include <windows.h>

#include "Api.h"
#include "DllExports.h"

namespace kelvara_test {

namespace {

// Fn is deduced from the table field passed as target, so the cast takes on that field's signature
// and calling convention. A missing export leaves the field null.
template <typename Fn>
void Resolve(HMODULE module, const ExportName& entry, bool byOrdinal, Fn& target) {
    // MAKEINTRESOURCEA carries the ordinal in the pointer's low word, which GetProcAddress takes
    // as a number instead of a string.
    FARPROC address = byOrdinal ? GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal))
                                : GetProcAddress(module, entry.name);
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// The indexes follow the order of kExportNames, where Create comes last although ApiTable puts it
// first. The result is true only if all seven were found.
bool ResolveAll(HMODULE module, bool byOrdinal, ApiTable& table) {
    const ExportName* names = kExportNames;
    Resolve(module, names[0], byOrdinal, table.Destroy);
    Resolve(module, names[1], byOrdinal, table.InputData);
    Resolve(module, names[2], byOrdinal, table.Reset);
    Resolve(module, names[3], byOrdinal, table.GetNextFrame);
    Resolve(module, names[4], byOrdinal, table.GetNextKeyFrame);
    Resolve(module, names[5], byOrdinal, table.GetStreamType);
    Resolve(module, names[6], byOrdinal, table.Create);
    return table.Create && table.Destroy && table.InputData && table.Reset && table.GetNextFrame &&
           table.GetNextKeyFrame && table.GetStreamType;
}

}  // namespace

// Loads on the first call and keeps the handle, or the null of a failed load, for later calls.
HMODULE LoadedModule() {
    static HMODULE module = LoadLibraryA("KelvaraModule.dll");
    return module;
}

const std::vector<ApiTable>& AvailableApis() {
    // Built once, on first use. Each route is judged separately, so a failure by ordinal still
    // leaves the by-name table.
    static const std::vector<ApiTable> tables = [] {
        std::vector<ApiTable> found;
        HMODULE module = LoadedModule();
        if (module == nullptr) return found;
        ApiTable byName{"by_name", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        ApiTable byOrdinal{"by_ordinal", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        if (ResolveAll(module, false, byName)) found.push_back(byName);
        if (ResolveAll(module, true, byOrdinal)) found.push_back(byOrdinal);
        return found;
    }();
    return tables;
}

}  // namespace kelvara_test
