// The ten text tags, Year and Track.
#include <cstring>

#include "editor/audio_file_wma_information3.h"
#include "atl/hresult_propagation.h"

// Backs the tag properties with members of the object; nothing here touches a file. The text
// properties share GetTag and PutTag, which pick a slot of tags_, while Year and Track are plain
// numbers. A getter hands out a fresh BSTR that the caller must free, and a setter keeps its own
// copy of what it is given.
HRESULT CAudioFileWMAInformation3::GetTag(TagIndex tag, BSTR* pVal) const noexcept {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const BSTR held = tags_[tag].get();
    if (!held) return S_OK;
    // The copy keeps the exact length, so a NUL inside the text survives it.
    *pVal = SysAllocStringByteLen(reinterpret_cast<const char*>(held), SysStringByteLen(held));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioFileWMAInformation3::PutTag(TagIndex tag, BSTR newVal) noexcept {
    zem::atl::Bstr& member = tags_[tag];
    // Compares addresses, not contents: putting back the very string held is a no-op, while equal
    // text in another buffer is copied again.
    if (newVal && newVal == member.get()) return S_OK;
    // The new text ends at its first NUL; a null one leaves an empty text.
    member.Attach(SysAllocString(newVal ? newVal : OLESTR("")));
    // The argument was never null, so null here means the allocation failed; the tag's former text
    // is gone by then.
    return member.get() ? S_OK : E_OUTOFMEMORY;
}

#define ZEM_TEXT_TAG(Property, Index)                                                                        \
    HRESULT CAudioFileWMAInformation3::get_##Property(BSTR* pVal) try { return GetTag(Index, pVal); } ZEM_CATCH_RETURN() \
    HRESULT CAudioFileWMAInformation3::put_##Property(BSTR newVal) try { return PutTag(Index, newVal); } ZEM_CATCH_RETURN()

ZEM_TEXT_TAG(Album, kAlbum)
ZEM_TEXT_TAG(Artist, kArtist)
ZEM_TEXT_TAG(Comments, kComments)
ZEM_TEXT_TAG(Copyright, kCopyright)
ZEM_TEXT_TAG(Genre, kGenre)
ZEM_TEXT_TAG(Title, kTitle)
ZEM_TEXT_TAG(URL, kURL)
ZEM_TEXT_TAG(EncodedBy, kEncodedBy)
ZEM_TEXT_TAG(Composer, kComposer)
ZEM_TEXT_TAG(OriginalArtist, kOriginalArtist)

#undef ZEM_TEXT_TAG

HRESULT CAudioFileWMAInformation3::get_Year(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = year_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_Year(LONG newVal) try {
    // Stored unchecked, negative values included.
    year_ = newVal;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_Track(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = track_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_Track(LONG newVal) try {
    track_ = newVal;
    return S_OK;
} ZEM_CATCH_RETURN()
