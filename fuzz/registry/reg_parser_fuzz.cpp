// Any input either fails with a line number or parses to a tree whose written
// form reads back as the same tree and writes again to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "registry/reg_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zem::ole::reg;
    ParseError error;
    auto tree = ParseRegFile(data, size, error);
    if (!tree) {
        if (error.line == 0 || error.what.empty()) std::abort();
        return 0;
    }
    auto rendered = RenderRegFile(*tree);
    ParseError again;
    auto reread = ParseRegFile(rendered.data(), rendered.size(), again);
    if (!reread || !reread->SameContent(*tree)) std::abort();
    if (RenderRegFile(*reread) != rendered) std::abort();
    return 0;
}
