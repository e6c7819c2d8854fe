// SetAdditionalParam and GetAdditionalParam: settings passed on to the converter.
#include <array>
#include <string_view>

#include "file/audio_file_wma3.h"
#include "atl/hresult_propagation.h"

namespace {

// The converter's settings, in the order they are compared.
constexpr std::array<OleStringView, 13> kConverterSettings{
    OLESTR("ChannelsConfigDelayTime"),     OLESTR("ChannelsConfigDelayEnabled"), OLESTR("ChannelsConfigDbGain"),
    OLESTR("ChannelsConfigDbGainEnabled"), OLESTR("ChannelsConfigDelayPreset"),  OLESTR("ChannelsConfigDbGainPreset"),
    OLESTR("ChannelsConfigReverbPreset"),  OLESTR("ChannelsConfigLFEFrequency"), OLESTR("ChannelsConfigLFEEnabled"),
    OLESTR("ChannelsConfigAsIsEnabled"),   OLESTR("CalibratePosition"),          OLESTR("RoomWidthHeight"),
    OLESTR("HighQualityResampling"),
};

}  // namespace

HRESULT CAudioFileWMA3::SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) try {
    const zem::atl::Bstr name = zem::atl::Bstr::CopyOf(ParamName);
    if (!name.get()) return S_OK;
    // Whole names, letter case included: another spelling is not one of the settings.
    for (const auto setting : kConverterSettings) {
        if (name.view() == setting) {
            converter_->SetConverterParam(ParamName, ParamValue);
            break;
        }
    }
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::GetAdditionalParam(BSTR, VARIANT*) try { return S_OK; } ZEM_CATCH_RETURN()
