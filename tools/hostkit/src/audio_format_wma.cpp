// IAudioFormatWMA over a profiles file.
#include <array>
#include <optional>

#include "audio_format.h"
#include "host_error_info.h"
#include "hostkit/audio_format_wma.h"
#include "hostkit/profile_file_text.h"
#include "zem/profile/profiles_file.h"
#include "zem/profile/prx.h"

namespace zem::hostkit {

using namespace zem::atl;

namespace {

// Pairs a loaded set of profiles with the index of the chosen one. The name, data and format
// getters all go through Chosen(), so a change of index or a new load shows in each of them at
// once.
class AudioFormatWMA : public ObjectRoot,
                       public IDispatchImpl<IAudioFormatWMA, &IID_IAudioFormatWMA, &LIBID_ZemAudioFileWMA3Lib> {
public:
    static std::span<const InterfaceEntry> InterfaceTable() {
        static const std::array<InterfaceEntry, 2> table{InterfaceOf<AudioFormatWMA, IAudioFormatWMA>(),
                                                         InterfaceOf<AudioFormatWMA, IDispatch, IAudioFormatWMA>()};
        return table;
    }

    // A profiles file, or a file holding one PRX profile.
    HRESULT Load(const std::filesystem::path& path) {
        auto loaded = LoadProfileFile(path);
        if (!loaded) {
            return ReportHostError(IID_IAudioFormatWMA, E_INVALIDARG,
                                   "profiles file " + path.string() + ": " + loaded.error().message);
        }
        if (loaded->profiles.empty())
            return ReportHostError(IID_IAudioFormatWMA, E_INVALIDARG, "profiles file " + path.string() + " holds no profile");
        // Members change only after both checks have passed, so a failed load leaves the previous
        // file, profiles and choice in place.
        file_ = path;
        profiles_ = std::move(*loaded);
        // An index into the old set could be out of range in the new one. Zero is valid because an
        // empty set was refused above.
        chosen_ = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_ProfilesFile(BSTR* pVal) override try {
        if (!pVal) return E_POINTER;
        *pVal = Bstr(file_.string()).Detach();
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE put_ProfilesFile(BSTR newVal) override try {
        return Load(std::filesystem::path(Bstr::CopyOf(newVal).ToUtf8()));
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE get_ProfileCount(LONG* pVal) override try {
        if (!pVal) return E_POINTER;
        *pVal = static_cast<LONG>(profiles_.profiles.size());
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE get_ProfileName(BSTR* pVal) override try {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // With no profile chosen the call still succeeds and leaves a null string, so success
        // alone does not mean there is a name.
        if (const auto* profile = Chosen()) *pVal = Bstr(profile->name).Detach();
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE get_ProfileNum(LONG* pVal) override try {
        if (!pVal) return E_POINTER;
        *pVal = chosen_;
        return S_OK;
    } ZEM_CATCH_RETURN()
    // -1 chooses no profile: a component given this object then keeps the format it has.
    HRESULT STDMETHODCALLTYPE put_ProfileNum(LONG newVal) override try {
        // With 3 profiles, -1 to 2 are accepted, and 3 is refused with the current choice
        // unchanged.
        if (newVal < -1 || newVal >= static_cast<LONG>(profiles_.profiles.size()))
            return ReportHostError(IID_IAudioFormatWMA, E_INVALIDARG,
                                   "profile number " + std::to_string(newVal) + " is not one of the " +
                                       std::to_string(profiles_.profiles.size()) + " profiles");
        chosen_ = newVal;
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE get_ProfileData(BSTR* pVal) override try {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        if (const auto* profile = Chosen()) {
            const std::u16string text = zem::profile::renderProfileUtf16(*profile);
            *pVal = Bstr(OleString(text.begin(), text.end())).Detach();
        }
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAudioFormat(IAudioFormat** Format) override try {
        if (!Format) return E_POINTER;
        *Format = nullptr;
        const auto* profile = Chosen();
        const auto* stream = profile ? profile->firstAudioStream() : nullptr;
        // No chosen profile, a profile without an audio stream and a stream without a wave format
        // all end here, with *Format null.
        if (!stream || !stream->waveFormat) return E_UNEXPECTED;
        const auto& wave = *stream->waveFormat;
        // The values are copied into a separate object, so a caller who edits the returned format
        // does not alter the profile.
        return AudioFormat::Create({wave.formatTag, wave.channels, static_cast<LONG>(wave.samplesPerSec),
                                    wave.blockAlign, static_cast<LONG>(wave.avgBytesPerSec), wave.bitsPerSample,
                                    wave.codecData},
                                   Format);
    } ZEM_CATCH_RETURN()

private:
    // Gives null when nothing is chosen. The pointer refers into profiles_, so it must not be kept
    // across a Load, which replaces that set.
    const zem::profile::Profile* Chosen() const {
        if (chosen_ < 0 || chosen_ >= static_cast<LONG>(profiles_.profiles.size())) return nullptr;
        return &profiles_.profiles[static_cast<size_t>(chosen_)];
    }

    std::filesystem::path file_;
    zem::profile::ProfilesFile profiles_;
    // Stays -1, meaning no choice, until a Load succeeds.
    LONG chosen_ = -1;
};

}  // namespace

HRESULT CreateAudioFormatWMA(IAudioFormatWMA** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<AudioFormatWMA>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // The holder owns the object while the stock profiles load, so a failed load frees it on
    // return. On success Detach passes that reference to the caller.
    ComPtr<IAudioFormatWMA> holder(object);
    RETURN_IF_FAILED(object->Load(StockProfilesFile()));
    *out = holder.Detach();
    return S_OK;
}

// The interface names only the chosen profile, so the search selects them one by one and then
// restores the earlier choice. With names A, B, C and profile 2 chosen, a search for B tries 0,
// matches at 1, stops, and sets the choice back to 2. If names repeat, the lowest number wins.
LONG FindProfile(IAudioFormatWMA* format, OleStringView name) {
    LONG count = 0, saved = -1;
    if (!format || FAILED(format->get_ProfileCount(&count)) || FAILED(format->get_ProfileNum(&saved))) return -1;
    LONG found = -1;
    for (LONG i = 0; i < count && found < 0; ++i) {
        Bstr text;
        if (SUCCEEDED(format->put_ProfileNum(i)) && SUCCEEDED(format->get_ProfileName(text.put())) && text.view() == name)
            found = i;
    }
    // The saved number may be -1, which the setter of the class above accepts, so having no choice
    // is restored too.
    format->put_ProfileNum(saved);
    return found;
}

}  // namespace zem::hostkit
