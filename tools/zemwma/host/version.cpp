/*
 * Prints the host's version, then loads each module found beside the executable and prints the
 * version record it exports. A module without that export, or whose export returns null, gets just
 * its name and path line.
 */
#include "host/version.h"

#include <cstdio>

#include "host/modules.h"
#include "host/text.h"
#include "server/version_info.h"

namespace zemwma {

namespace {

// Lets a record leave a string null: the line is still printed, with an empty value.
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
    for (const ModuleFile& file : ModulesBesideExecutable()) {
        // Stays loaded until the end of the iteration, because the export's code and any strings
        // it keeps in the module are used below.
        LoadedModule module(file.path);
        out << file.known->fileName << " (" << module.Path() << ")\n";
        // Modules without a version record are named only.
        if (auto get = reinterpret_cast<ZemGetVersionInfoFunction>(module.FindExport(kZemGetVersionInfoExport)))
            if (const ZemVersionInfo* record = get()) PrintRecord(*record, out);
    }
}

}  // namespace zemwma
