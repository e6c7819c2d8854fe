// The component's objects, made from the registry by ProgID as any host makes them.
#pragma once

#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/comptr.h"
#include "host/host_error.h"
#include "host/text.h"

namespace zemwma {

inline constexpr OLECHAR kFileProgId[] = OLESTR("ZemAudioFileWMA3.AudioFileWMA3");

// The class `progId` names, asked for `iid`; HostError naming the step that failed. The modules
// must be registered (EnsureModulesRegistered).
template <class Interface>
zem::atl::ComPtr<Interface> CreateComponentObject(const OLECHAR* progId, REFIID iid, CLSID* clsidOut = nullptr) {
    CLSID clsid{};
    ThrowIfFailed(CLSIDFromProgID(progId, &clsid), "CLSIDFromProgID " + Utf8(progId));
    zem::atl::ComPtr<Interface> object;
    ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.put_void()),
                  "CoCreateInstance " + Utf8(progId));
    if (clsidOut) *clsidOut = clsid;
    return object;
}

// A file object with `file` opened for reading; HostError with the reason the file is refused.
zem::atl::ComPtr<IAudioFileWMA3> OpenForReading(const std::string& file);

}  // namespace zemwma
