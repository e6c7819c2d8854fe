// The marker and script lists: ordered insertion, the current number, the
// current entry's fields, deletion.
#include <new>

#include "editor/audio_file_wma_information3.h"

using zem::atl::Bstr;

namespace {

// A copy of `text` up to its first NUL; null stays null. False when it cannot be allocated.
bool CopyText(BSTR text, Bstr& into) noexcept {
    // Null and empty are kept apart in the lists, though WriteModel stores both as an empty text.
    if (!text) {
        into.Reset();
        return true;
    }
    // The new string is owned by `into`. If the allocation fails, `into` is left null and does not
    // keep its old text.
    into.Attach(SysAllocString(text));
    return into.get() != nullptr;
}

// A new text of exactly the length held; null stays null.
HRESULT HandOut(const Bstr& held, BSTR* pVal) noexcept {
    *pVal = nullptr;
    // A null text is a success with a null result, so callers must tell it from an error by the
    // code. The getters check pVal before they come here.
    if (!held.get()) return S_OK;
    *pVal = SysAllocStringByteLen(reinterpret_cast<const char*>(held.get()), SysStringByteLen(held.get()));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Also called by ReadMarkers for each marker of a file. The entry is complete before it reaches
// the list, so a failed copy of the name leaves the list unchanged.
HRESULT CAudioFileWMAInformation3::InsertMarker(BSTR MarkerName, LONG MarkerTime) {
    MarkerEntry entry;
    entry.time = MarkerTime;
    if (!CopyText(MarkerName, entry.name)) return E_OUTOFMEMORY;
    // The exception is turned into a code here, as none may cross the COM interface.
    try {
        markers_.Insert(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Reports success whatever the list did, so a host cannot learn from the result whether an entry
// was removed.
HRESULT CAudioFileWMAInformation3::DeleteMarker() {
    markers_.DeleteCurrent();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_MarkerCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = markers_.Count();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_MarkerNum(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = markers_.Current();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::put_MarkerNum(LONG newVal) {
    markers_.SetCurrent(newVal);
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_MarkerName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const MarkerEntry* entry = markers_.CurrentEntry();
    // HandOut takes a reference to a Bstr, so a member stands in when there is no current entry.
    return HandOut(entry ? entry->name : emptyText_, pVal);
}

HRESULT CAudioFileWMAInformation3::put_MarkerName(BSTR newVal) {
    MarkerEntry* entry = markers_.CurrentEntry();
    // Without a current entry the new name is ignored with S_OK. The entry's own string passed
    // back is left untouched, while null goes on to CopyText and clears the name.
    if (!entry || (newVal && newVal == entry->name.get())) return S_OK;
    return CopyText(newVal, entry->name) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioFileWMAInformation3::get_MarkerTime(LONG* pVal) {
    if (!pVal) return E_POINTER;
    // No current entry reads as time 0, which is also a valid time; the count or the current
    // number tells them apart.
    const MarkerEntry* entry = markers_.CurrentEntry();
    *pVal = entry ? entry->time : 0;
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::put_MarkerTime(LONG newVal) {
    // The time is changed through the list and not in the entry directly, unlike the name, because
    // the list is ordered on insertion.
    markers_.SetCurrentTime(newVal);
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::InsertScript(BSTR ScriptType, BSTR ScriptCommand, LONG ScriptTime) {
    ScriptEntry entry;
    entry.time = ScriptTime;
    // Both texts are copied before the insertion, so a failure of either one adds no half-filled
    // script. ReadScripts relies on this method as well.
    if (!CopyText(ScriptType, entry.type) || !CopyText(ScriptCommand, entry.command)) return E_OUTOFMEMORY;
    try {
        scripts_.Insert(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::DeleteScript() {
    scripts_.DeleteCurrent();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_ScriptCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = scripts_.Count();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_ScriptNum(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = scripts_.Current();
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::put_ScriptNum(LONG newVal) {
    scripts_.SetCurrent(newVal);
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::get_ScriptType(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    return HandOut(entry ? entry->type : emptyText_, pVal);
}

HRESULT CAudioFileWMAInformation3::put_ScriptType(BSTR newVal) {
    ScriptEntry* entry = scripts_.CurrentEntry();
    // Same rule as for marker names: no current script means nothing to change, and that is not an
    // error.
    if (!entry || (newVal && newVal == entry->type.get())) return S_OK;
    return CopyText(newVal, entry->type) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioFileWMAInformation3::get_ScriptCommand(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    return HandOut(entry ? entry->command : emptyText_, pVal);
}

HRESULT CAudioFileWMAInformation3::put_ScriptCommand(BSTR newVal) {
    ScriptEntry* entry = scripts_.CurrentEntry();
    // Only the command is replaced; the script's type and time stay as they are.
    if (!entry || (newVal && newVal == entry->command.get())) return S_OK;
    return CopyText(newVal, entry->command) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioFileWMAInformation3::get_ScriptTime(LONG* pVal) {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    *pVal = entry ? entry->time : 0;
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::put_ScriptTime(LONG newVal) {
    // As with marker times, the list makes the change itself, so no entry pointer is used here.
    scripts_.SetCurrentTime(newVal);
    return S_OK;
}
