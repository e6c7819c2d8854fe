// The codec libraries' messages go where the runtime's log goes, and only when the log asks for
// them (ZEM_RUNTIME_LOG=verbose): a decoder's notes on the data are no concern of a user's.
#pragma once

namespace zem::codec::detail {

// Once per process; later calls do nothing.
void InstallLogSink();

}  // namespace zem::codec::detail
