// The converter class: IZemAudioCompress3 over the conversion engine. One
// object holds one target format, its settings and the stream state that lets
// consecutive arrays convert seamlessly.
#pragma once

#include <span>

#include "ZemAudioCompress3.h"
#include "atl/atl.h"
#include "conversion_mode.h"
#include "converter_settings.h"
#include "convert/converter.h"

namespace zem::compress {

// Besides the thirteen settings, GetConverterParam answers this name with the
// mode last given to SetConversionMode, and SetConverterParam sets it.
inline constexpr const OLECHAR kConversionModeSetting[] = OLESTR("ConversionMode");

class CZemAudioCompress3
    : public atl::ObjectRoot,
      public atl::IDispatchImpl<IZemAudioCompress3, &IID_IZemAudioCompress3, &LIBID_ZemAudioCompress3Lib,
                                ZemAudioCompress3Lib::versionMajor, ZemAudioCompress3Lib::versionMinor>,
      public atl::ISupportErrorInfoImpl<&IID_IZemAudioCompress3> {
public:
    static std::span<const atl::InterfaceEntry> InterfaceTable() {
        static constexpr atl::InterfaceEntry table[] = {
            atl::InterfaceOf<CZemAudioCompress3, IZemAudioCompress3>(),
            atl::InterfaceOf<CZemAudioCompress3, IDispatch, IZemAudioCompress3>(),
            atl::InterfaceOf<CZemAudioCompress3, ISupportErrorInfo>(),
        };
        return table;
    }

    HRESULT STDMETHODCALLTYPE SetConversionMode(LONG mode) override;
    HRESULT STDMETHODCALLTYPE ConvertArray(SAFEARRAY** source, SAFEARRAY** result) override;
    HRESULT STDMETHODCALLTYPE SetTargetFormat(LONG sampleRate, LONG channels, LONG sampleSize,
                                              LONG channelsMask) override;
    HRESULT STDMETHODCALLTYPE SetConverterParam(BSTR name, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetConverterParam(BSTR name, VARIANT* value) override;

private:
    // The converted array's bytes, or the refusal as an HRESULT with its error object.
    HRESULT Convert(std::span<const uint8_t> input, std::vector<uint8_t>& output);

    convert::Converter engine_;
    ConverterSettings settings_;
    LONG requestedMode_ = kConversionModeStream;  // as last given, known or not
    LONG activeMode_ = kConversionModeStream;     // the last known mode given
};

}  // namespace zem::compress
