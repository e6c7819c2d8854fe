// Registers made-up classes one at a time, as a second registering process
// does: registry_writer <writer number> <count>. Exit status 0 when every
// registration succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "atl/registry_script.h"
#include "class_registration.h"

// Builds a CLSID and ProgID for each index and hands the class's script to RegisterScript, one
// call per class. The first failure is printed and ends the run with status 1; a wrong argument
// count gives 2.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto writer = static_cast<unsigned>(std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    const GUID libid{0x0BADF00D, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < count; ++i) {
        const std::string prefix = "ZemTest.Writer" + std::to_string(writer) + "Class" + std::to_string(i);
        const std::u16string progId0(prefix.begin(), prefix.end());
        // The writer number and the index keep the CLSIDs apart. The index fills the last two
        // bytes, high byte first: 258 gives 1, 2.
        const GUID clsid{0x0BADF00D, static_cast<uint16_t>(writer), 0x4000,
                         {0x80, 0, 0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}};
        const HRESULT hr = zem::atl::RegisterScript(zem::server::ClassScript(
            clsid, progId0 + u".1", progId0, progId0 + u" Class", u"/nowhere/writer.so", libid));
        if (FAILED(hr)) {
            std::fprintf(stderr, "class %d: 0x%08X %s\n", i, static_cast<unsigned>(hr), ZemRegistryLastErrorText());
            return 1;
        }
    }
    return 0;
}
