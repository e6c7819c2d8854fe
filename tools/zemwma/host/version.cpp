/*
 * Prints the program's version and registry, then loads each module file in the executable's
 * folder and asks it for its version record through an exported function. A module without that
 * export, or one that returns null, is still listed, with a note in place of the record.
 */
#include "host/version.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/modules.h"
#include "host/text.h"
#include "ole/ole.h"
#include "ole/version_info.h"

namespace zemwma {

namespace {

// A field the module left null prints as empty.
std::string Text(const OLECHAR* text) { return text ? Utf8(text) : std::string(); }

void PrintRecord(const ZemVersionInfo& v, std::ostream& out) {
    auto line = [&](const char* name, const std::string& value) { out << "  " << name << ": " << value << "\n"; };
    line("ProductName", Text(v.productName));
    line("FileVersion", Text(v.fileVersionText));
    line("ProductVersion", Text(v.productVersionText));
    line("FileDescription", Text(v.fileDescription));
    line("InternalName", Text(v.internalName));
    line("OriginalFilename", Text(v.originalFilename));
    char language[32];
    std::snprintf(language, sizeof language, "%04X, code page %u", v.language, v.codePage);
    line("Language", language);
}

}  // namespace

void PrintVersion(std::ostream& out) {
    out << "zemwma " << ZEMWMA_VERSION << "\n";
#if defined(_WIN32)
    out << "registry: the system's\n";
#else
    out << "registry: " << ZemRegistryFilePath() << "\n";
#endif
    ModulesBesideExecutable();  // says so when the component module is missing
    std::vector<std::filesystem::path> modules;
    // With an error code, a folder that cannot be opened lists no modules instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ExecutableFolder(), error))
        if (entry.path().extension() == ZEMWMA_MODULE_SUFFIX && entry.is_regular_file()) modules.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the output the same from run to run.
    std::sort(modules.begin(), modules.end());
    for (const std::filesystem::path& path : modules) {
        // Lives to the end of the pass, so the module stays loaded while its record is read
        // through the pointer it returned.
        LoadedModule module(path.string());
        out << path.filename().string() << " (" << module.Path() << ")\n";
        const auto get = reinterpret_cast<ZemGetVersionInfoFunction>(module.FindExport(kZemGetVersionInfoExport));
        const ZemVersionInfo* record = get ? get() : nullptr;
        if (record)
            PrintRecord(*record, out);
        else
            out << "  no version record\n";
    }
}

}  // namespace zemwma
