// A second shared object built on the same headers, standing for another
// server loaded into the same process.
#include "atl/module.h"

extern "C" __attribute__((visibility("default"))) zem::atl::Module* SecondModuleInstance() {
    return &zem::atl::ThisModule();
}
