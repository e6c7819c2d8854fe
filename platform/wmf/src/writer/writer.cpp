// WMCreateWriter and the writer's profile, inputs and samples.
#include "writer/writer.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cstring>

#include "profile_manager/media_props.h"
#include "profile_manager/profile_object.h"
#include "module/runtime_support.h"
#include "module/sample_buffer.h"
#include "zem/asf/utf16.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

// The input takes integer PCM of the stream's rate, channel count and sample size,
// in a plain or an extensible wave format.
bool AcceptsInput(const WriterStreamPlan& plan, const MediaType& type) {
    if (!type.isAudio()) return false;
    const auto wave = type.waveFormat();
    if (!wave) return false;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (type.format.size() < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, type.format.data(), sizeof extensible);
        if (!IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return false;
    } else if (wave->wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    return wave->nSamplesPerSec == plan.encoder.sampleRate && wave->nChannels == plan.encoder.channels &&
           wave->wBitsPerSample == plan.inputBitsPerSample;
}

}  // namespace

std::span<const InterfaceEntry> Writer::InterfaceTable() {
    static const std::array<InterfaceEntry, 3> table{InterfaceOf<Writer, IWMWriter>(),
                                                     InterfaceOf<Writer, IWMWriterAdvanced>(),
                                                     InterfaceOf<Writer, IZemWriterSinks>()};
    return table;
}

HRESULT CreateWriter(IWMWriter** out) { return Writer::Create(out); }

HRESULT Writer::Create(IWMWriter** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<Writer>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->AddRef();
    *out = object;
    return S_OK;
}

void Writer::FinalRelease() {
    // Released in the middle of writing: the sinks are told nothing more, and the
    // file sink, released unfinished, leaves no file behind.
    runSinks_.clear();
    session_.reset();
    fileSink_ = nullptr;
}

HRESULT Writer::SetProfile(IWMProfile* profile) try {
    if (!profile) return E_POINTER;
    if (writing_) return NS_E_INVALID_REQUEST;
    const zem::profile::Profile* model = ProfileModelOf(profile);
    auto plan = model ? PlanAudioStream(*model) : std::nullopt;
    // A profile this writer cannot encode leaves it without one, rather than
    // writing with a profile the caller did not ask for.
    plan_.reset();
    inputType_ = MediaType{};
    if (!plan) return NS_E_INVALID_PROFILE;
    inputType_ = MediaType::audio(plan->inputFormat);
    plan_ = std::move(plan);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::SetOutputFilename(const WCHAR* fileName) try {
    if (!fileName) return E_POINTER;
    if (writing_) return NS_E_INVALID_REQUEST;
    const std::u16string_view name = TextIn(fileName);
    if (name.empty()) return E_INVALIDARG;
    std::filesystem::path path = PathOf(name);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    // Found out here rather than after the first samples: the file must be
    // possible to make in that folder.
    if (!std::filesystem::is_directory(folder, error)) return HRESULT_FROM_WIN32(3);  // ERROR_PATH_NOT_FOUND
    // The file is replaced by a regular one: a FIFO, a device or a folder of that name is not.
    const auto existing = std::filesystem::status(path, error);
    if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing))
        return HRESULT_FROM_WIN32(5);  // ERROR_ACCESS_DENIED
#ifdef _WIN32
    if (::_waccess(folder.c_str(), 2) != 0) return HRESULT_FROM_WIN32(5);
#else
    if (::access(folder.c_str(), W_OK) != 0) return HRESULT_FROM_WIN32(5);
#endif
    outputFile_ = std::move(path);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetInputCount(DWORD* count) try {
    if (!count) return E_POINTER;
    *count = plan_ ? 1 : 0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetInputProps(DWORD inputNumber, IWMInputMediaProps** props) try {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!plan_ || inputNumber != 0) return E_INVALIDARG;
    return InputMediaProps::Create(inputType_, plan_->inputName, props);
} ZEM_CATCH_RETURN()

HRESULT Writer::SetProfileByID(REFGUID) try { return NS_E_INVALID_PROFILE; } ZEM_CATCH_RETURN()

HRESULT Writer::GetInputFormatCount(DWORD inputNumber, DWORD* count) try {
    if (!count) return E_POINTER;
    *count = 0;
    if (!plan_ || inputNumber != 0) return E_INVALIDARG;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetInputFormat(DWORD inputNumber, DWORD, IWMInputMediaProps** props) try {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!plan_ || inputNumber != 0) return E_INVALIDARG;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT Writer::SetInputProps(DWORD inputNumber, IWMInputMediaProps* props) try {
    if (!props) return E_POINTER;
    if (!plan_ || inputNumber != 0) return E_INVALIDARG;
    if (writing_) return NS_E_INVALID_REQUEST;
    MediaType type;
    RETURN_IF_FAILED(ReadMediaType(props, type));
    if (!AcceptsInput(*plan_, type)) return NS_E_INVALID_INPUT_FORMAT;
    inputType_ = std::move(type);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::AllocateSample(DWORD size, INSSBuffer** sample) try {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    // The caller fills the whole sample: its length is the size asked for, and nothing is
    // zeroed that the caller is about to write.
    return SampleBuffer::CreateUnfilled(size, sample);
} ZEM_CATCH_RETURN()

HRESULT Writer::WriteSample(DWORD inputNumber, QWORD sampleTime, DWORD, INSSBuffer* sample) try {
    if (!sample) return E_POINTER;
    if (!writing_) return NS_E_INVALID_REQUEST;
    if (inputNumber != 0) return E_INVALIDARG;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    RETURN_IF_FAILED(sample->GetBufferAndLength(&bytes, &length));
    return session_->write(std::span<const uint8_t>(bytes, length), sampleTime);
} ZEM_CATCH_RETURN()

HRESULT Writer::Flush() try {
    if (!writing_) return NS_E_INVALID_REQUEST;
    return session_->flush();
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
