// WMCreateWriterNetworkSink: the writer's real-time sink that serves the live
// stream to network listeners. The writer hands it the broadcast header and each
// packet; it never blocks the writer: packets wait in the server until the
// stream's clock reaches their send time. From this runtime's writer it takes
// them through IZemPacketSink: the stream's facts come with the header, each
// packet with its send time, and the server's queues hold the writer's own
// buffer. Through IWMWriterSink it reads both back from the bytes and copies
// each packet, which the caller may reuse.
#pragma once

#include "atl/atl.h"
#include "wmf/wmsdk.h"
#include "zem/net/stream_server.h"

namespace zem::wmf {

class NetworkSink : public zem::atl::ObjectRoot,
                    public IWMWriterNetworkSink,
                    public IWMClientConnections,
                    public IZemPacketSink {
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

    // IZemPacketSink
    HRESULT STDMETHODCALLTYPE OnStreamHeader(INSSBuffer* header, const ZEM_STREAM_FACTS* facts) override;
    HRESULT STDMETHODCALLTYPE OnPacket(INSSBuffer* packet, DWORD sendTimeMs) override;

private:
    // The header object as the writer rendered it, and what it says.
    HRESULT BeginStream(std::span<const uint8_t> header, const ZEM_STREAM_FACTS& facts);

    zem::net::StreamServer server_;
};

}  // namespace zem::wmf
