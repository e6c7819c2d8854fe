// AudioFileWMAInformation3: an in-memory model of one file's tags, markers and
// script commands. GetAudioInformation fills it from a file, the properties and
// the list operations change it, SetAudioInformation stores it into a file's
// header. No file stays open between calls, so a model read from one file may
// be written into another.
#pragma once

#include <optional>
#include <span>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "common/audio_info_owner.h"
#include "editor/timed_list.h"
#include "runtime/module.h"
#include "wmf/wmsdk.h"

class CAudioFileWMAInformation3
    : public zem::atl::ObjectRoot,
      public zem::atl::IDispatchImpl<IAudioFileWMAInformation3, &IID_IAudioFileWMAInformation3,
                                     &LIBID_ZemAudioFileWMA3Lib>,
      public zem::atl::ISupportErrorInfoImpl<&IID_IAudioFileWMAInformation3>,
      public zem::atl::IObjectWithSiteImpl<CAudioFileWMAInformation3> {
public:
    // The runtime counts markers and scripts in 16 bits.
    static constexpr LONG kMaxListEntries = 0xFFFF;
    // Capacities, terminators included, of the buffers a script is read into.
    static constexpr WORD kScriptTypeCapacity = 1024;
    static constexpr WORD kScriptCommandCapacity = 10240;

    // A time read from a file beyond what `time` can hold is shown clamped; the
    // file's own value is kept in `storedTime` and written back unless the host
    // gives the entry a new time.
    struct MarkerEntry {
        zem::atl::Bstr name;  // may be null
        LONG time = 0;        // ms
        std::optional<QWORD> storedTime;  // 100 ns
    };
    struct ScriptEntry {
        zem::atl::Bstr type;
        zem::atl::Bstr command;
        LONG time = 0;  // ms
        std::optional<QWORD> storedTime;  // 100 ns
    };

    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();

    HRESULT FinalConstruct();
    void FinalRelease();

    // IAudioFileWMAInformation3
    HRESULT STDMETHODCALLTYPE GetAudioInformation(BSTR FileName) override;
    HRESULT STDMETHODCALLTYPE SetAudioInformation(BSTR FileName) override;
    HRESULT STDMETHODCALLTYPE get_AudioInfo(IAudioInfo** pVal) override;
    HRESULT STDMETHODCALLTYPE get_Album(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Album(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Artist(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Artist(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Comments(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Comments(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Copyright(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Copyright(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Genre(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Genre(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Title(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Title(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Year(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Year(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_URL(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Track(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Track(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_EncodedBy(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_EncodedBy(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Composer(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Composer(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_OriginalArtist(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_OriginalArtist(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE InsertMarker(BSTR MarkerName, LONG MarkerTime) override;
    HRESULT STDMETHODCALLTYPE DeleteMarker() override;
    HRESULT STDMETHODCALLTYPE get_MarkerCount(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_MarkerNum(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_MarkerNum(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_MarkerName(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_MarkerName(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_MarkerTime(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_MarkerTime(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE InsertScript(BSTR ScriptType, BSTR ScriptCommand, LONG ScriptTime) override;
    HRESULT STDMETHODCALLTYPE DeleteScript() override;
    HRESULT STDMETHODCALLTYPE get_ScriptCount(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_ScriptNum(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ScriptNum(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_ScriptType(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ScriptType(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_ScriptCommand(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ScriptCommand(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_ScriptTime(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ScriptTime(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_VariantTypeRangeMode(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_VariantTypeRangeMode(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) override;
    HRESULT STDMETHODCALLTYPE GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) override;

protected:
    CAudioFileWMAInformation3() = default;
    ~CAudioFileWMAInformation3() = default;

private:
    // The ten text tags, in the order of the members that hold them.
    enum TagIndex { kCopyright, kTitle, kArtist, kAlbum, kComments, kComposer, kURL, kEncodedBy, kGenre,
                    kOriginalArtist, kTagCount };

    HRESULT ReportFailure(HRESULT code) const;
    HRESULT SetUpRuntime();
    HRESULT ClearInformation() noexcept;
    HRESULT GetTag(TagIndex tag, BSTR* pVal) const noexcept;
    HRESULT PutTag(TagIndex tag, BSTR newVal) noexcept;

    // The steps of GetAudioInformation while the reader holds the file.
    HRESULT ReadMarkers(IWMHeaderInfo3* header);
    HRESULT ReadScripts(IWMHeaderInfo3* header);
    HRESULT ReadAudioFormat(WAVEFORMATEX* format);
    HRESULT ReadBitrate(DWORD* bitsPerSecond);

    // The steps of SetAudioInformation while the metadata editor holds the file.
    HRESULT WriteModel(IWMHeaderInfo* header, IWMHeaderInfo3* attributes);
    // Brings one file-level attribute of language index 0 in line with a tag. S_FALSE when the
    // file holds the name several times and so nothing was changed.
    static HRESULT UpdateStringAttribute(IWMHeaderInfo3* attributes, const OLECHAR* name, OleStringView text);
    // How a number is stored where the attribute is stored as a number, or as a text "N/TOTAL".
    enum class NumberForm { Plain, Index, OfTotal };
    static HRESULT UpdateNumberAttribute(IWMHeaderInfo3* attributes, const OLECHAR* name, LONG number,
                                         NumberForm form);

    // Members in the order the class's description gives them.
    zem::AudioInfoOwner info_;  // the record, VariantTypeRangeMode and the AudioInfo object
    zem::AudioInfoRecord& record_ = info_.Record();
    zem::editor::TimedList<MarkerEntry> markers_;
    zem::editor::TimedList<ScriptEntry> scripts_;
    zem::atl::ComPtr<IWMMetadataEditor> metadataEditor_;
    zem::atl::ComPtr<IWMSyncReader> reader_;
    zem::atl::Bstr tags_[kTagCount];
    LONG year_ = 0;
    LONG track_ = 0;
    zem::atl::Bstr emptyText_;
    zem::runtime::LoadedModule runtimeModule_;
};
