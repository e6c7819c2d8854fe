// zemwma demo: what the component offers so far, made the way any host makes
// it: by ProgID through the registry and CoCreateInstance.
#include <iomanip>
#include <iostream>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "commands/commands.h"
#include "host/audio_info_printer.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/text.h"

namespace zemwma {

namespace {

constexpr OLECHAR kAudioInfoProgId[] = u"ZemAudioFileWMA3.AudioInfo.1";

class DemoCommand final : public Command {
public:
    const char* Name() const override { return "demo"; }
    const char* Summary() const override { return "Create the component's objects by ProgID and show them"; }
    int Run() override {
        EnsureModulesRegistered();
        CLSID clsid{};
        ThrowIfFailed(CLSIDFromProgID(kAudioInfoProgId, &clsid), "CLSIDFromProgID " + Utf8(kAudioInfoProgId));
        zem::atl::ComPtr<IAudioInfo> info;
        ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()),
                      "CoCreateInstance " + Utf8(kAudioInfoProgId));
        std::cout << "AudioInfo object " << Utf8(kAudioInfoProgId) << " " << GuidText(clsid)
                  << " (no owner: every value is empty)\n";
        PrintAudioInfo(info.get(), std::cout);
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }

}  // namespace zemwma
