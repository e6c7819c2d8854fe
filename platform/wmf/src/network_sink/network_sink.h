// WMCreateWriterNetworkSink: the writer's real-time sink that serves the live
// stream to network listeners. The writer hands it the broadcast header and each
// packet; it never blocks the writer: packets wait in the server until the
// stream's clock reaches their send time.
#pragma once

#include "atl/atl.h"
#include "wmf/wmsdk.h"
#include "zem/net/stream_server.h"

namespace zem::wmf {

class NetworkSink : public zem::atl::ObjectRoot, public IWMWriterNetworkSink, public IWMClientConnections {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMWriterNetworkSink** out);

    void FinalRelease();

    // IWMWriterSink
    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) override;
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) override;
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD size, INSSBuffer** unit) override;
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) override;
    HRESULT STDMETHODCALLTYPE OnEndWriting() override;

    // IWMWriterNetworkSink
    HRESULT STDMETHODCALLTYPE SetMaximumClients(DWORD maximum) override;
    HRESULT STDMETHODCALLTYPE GetMaximumClients(DWORD* maximum) override;
    HRESULT STDMETHODCALLTYPE SetNetworkProtocol(WMT_NET_PROTOCOL protocol) override;
    HRESULT STDMETHODCALLTYPE GetNetworkProtocol(WMT_NET_PROTOCOL* protocol) override;
    HRESULT STDMETHODCALLTYPE GetHostURL(WCHAR* url, DWORD* length) override;
    HRESULT STDMETHODCALLTYPE Open(DWORD* port) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE Close() override;

    // IWMClientConnections
    HRESULT STDMETHODCALLTYPE GetClientCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetClientProperties(DWORD index, WM_CLIENT_PROPERTIES* properties) override;

private:
    zem::net::StreamServer server_;
};

}  // namespace zem::wmf
