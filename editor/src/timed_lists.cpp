// The marker and script lists: ordered insertion, the current number, the
// current entry's fields, deletion.
#include <new>

#include "editor/audio_file_wma_information3.h"
#include "atl/hresult_propagation.h"

using zem::atl::Bstr;

namespace {

// A copy of `text` up to its first NUL; null stays null. False when it cannot be allocated.
bool CopyText(BSTR text, Bstr& into) noexcept {
    // Handled apart because SysAllocString also returns null for a null source, which the check
    // below would take for a failed allocation.
    if (!text) {
        into.Reset();
        return true;
    }
    // On failure the target is left null and does not keep its earlier text.
    into.Attach(SysAllocString(text));
    return into.get() != nullptr;
}

// A new text of exactly the length held; null stays null.
HRESULT HandOut(const Bstr& held, BSTR* pVal) noexcept {
    *pVal = nullptr;
    // Null with S_OK means that no text is held; a held text of length zero still yields an
    // allocated string.
    if (!held.get()) return S_OK;
    *pVal = SysAllocStringByteLen(reinterpret_cast<const char*>(held.get()), SysStringByteLen(held.get()));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CAudioFileWMAInformation3::InsertMarker(BSTR MarkerName, LONG MarkerTime) try {
    MarkerEntry entry;
    // Milliseconds: for an entry without a storedTime, ToRuntimeTime later turns 1500 into
    // 15,000,000 units of 100 ns.
    entry.time = MarkerTime;
    // The name is copied before the list is touched, so a failed copy leaves the markers as they
    // were.
    if (!CopyText(MarkerName, entry.name)) return E_OUTOFMEMORY;
    // Running out of memory while the list grows is answered here as E_OUTOFMEMORY; other
    // exceptions go on to the handler that closes the function.
    try {
        markers_.Insert(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::DeleteMarker() try {
    markers_.DeleteCurrent();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_MarkerCount(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = markers_.Count();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_MarkerNum(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = markers_.Current();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_MarkerNum(LONG newVal) try {
    // The number is passed on unchecked, and the caller gets S_OK whatever the list makes of it.
    markers_.SetCurrent(newVal);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_MarkerName(BSTR* pVal) try {
    if (!pVal) return E_POINTER;
    const MarkerEntry* entry = markers_.CurrentEntry();
    // Having no current marker is not an error: emptyText_ is handed out instead. A current marker
    // whose name is null gives a null string.
    return HandOut(entry ? entry->name : emptyText_, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_MarkerName(BSTR newVal) try {
    MarkerEntry* entry = markers_.CurrentEntry();
    // Without a current marker the new name is dropped and S_OK returned. A null name passes this
    // test and clears the field, unlike PutTag, which turns null into an empty text.
    if (!entry || (newVal && newVal == entry->name.get())) return S_OK;
    return CopyText(newVal, entry->name) ? S_OK : E_OUTOFMEMORY;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_MarkerTime(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    // A result of 0 can mean a marker at time 0 or no current marker.
    const MarkerEntry* entry = markers_.CurrentEntry();
    *pVal = entry ? entry->time : 0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_MarkerTime(LONG newVal) try {
    // Goes through the list instead of setting entry->time: the list is ordered, and a storedTime
    // left in the entry would still win over the new time in ToRuntimeTime.
    markers_.SetCurrentTime(newVal);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::InsertScript(BSTR ScriptType, BSTR ScriptCommand, LONG ScriptTime) try {
    ScriptEntry entry;
    entry.time = ScriptTime;
    // Both texts must be copied before the insertion; if either fails, the local entry is
    // discarded and the list stays unchanged.
    if (!CopyText(ScriptType, entry.type) || !CopyText(ScriptCommand, entry.command)) return E_OUTOFMEMORY;
    try {
        scripts_.Insert(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::DeleteScript() try {
    scripts_.DeleteCurrent();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_ScriptCount(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = scripts_.Count();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_ScriptNum(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = scripts_.Current();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_ScriptNum(LONG newVal) try {
    scripts_.SetCurrent(newVal);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_ScriptType(BSTR* pVal) try {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    return HandOut(entry ? entry->type : emptyText_, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_ScriptType(BSTR newVal) try {
    ScriptEntry* entry = scripts_.CurrentEntry();
    // The same rules as for a marker's name: no current script means no change, and null clears
    // the type.
    if (!entry || (newVal && newVal == entry->type.get())) return S_OK;
    return CopyText(newVal, entry->type) ? S_OK : E_OUTOFMEMORY;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_ScriptCommand(BSTR* pVal) try {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    return HandOut(entry ? entry->command : emptyText_, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_ScriptCommand(BSTR newVal) try {
    ScriptEntry* entry = scripts_.CurrentEntry();
    // A command cleared with null is held as null here, and WriteModel passes it to AddScript as
    // an empty string.
    if (!entry || (newVal && newVal == entry->command.get())) return S_OK;
    return CopyText(newVal, entry->command) ? S_OK : E_OUTOFMEMORY;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_ScriptTime(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    const ScriptEntry* entry = scripts_.CurrentEntry();
    *pVal = entry ? entry->time : 0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_ScriptTime(LONG newVal) try {
    // As with markers, the change of time is left to the list, not made through CurrentEntry.
    scripts_.SetCurrentTime(newVal);
    return S_OK;
} ZEM_CATCH_RETURN()
