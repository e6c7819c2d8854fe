// The module's only exports: the factory functions a host resolves by name
// (the metadata editor's is beside the editor).
#include "module/factories.h"
#include "profile_manager/profile_manager.h"
#include "reader/sync_reader.h"
#include "writer/writer.h"

#ifdef _WIN32
#define ZEM_WMF_EXPORT extern "C"  // exported by name through zemwmvcore.def
#else
#define ZEM_WMF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZEM_WMF_EXPORT HRESULT WINAPI WMCreateSyncReader(IUnknown* /*certificate*/, DWORD rights, IWMSyncReader** reader) try {
    if (!reader) return E_POINTER;
    *reader = nullptr;
    // Playback is the only right there is to have.
    if (rights != 0 && (rights & ~WMT_RIGHT_PLAYBACK) != 0) return E_INVALIDARG;
    return zem::wmf::SyncReader::Create(reader);
} ZEM_CATCH_RETURN()

ZEM_WMF_EXPORT HRESULT WINAPI WMCreateWriter(IUnknown* /*certificate*/, IWMWriter** writer) try {
    return zem::wmf::CreateWriter(writer);
} ZEM_CATCH_RETURN()

ZEM_WMF_EXPORT HRESULT WINAPI WMCreateProfileManager(IWMProfileManager** manager) try {
    return zem::wmf::ProfileManager::Create(manager);
} ZEM_CATCH_RETURN()

ZEM_WMF_EXPORT HRESULT WINAPI WMCreateWriterNetworkSink(IWMWriterNetworkSink** sink) try {
    return zem::wmf::CreateWriterNetworkSink(sink);
} ZEM_CATCH_RETURN()
