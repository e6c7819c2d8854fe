/*
 * Turns a writer's header and packets into a live HTTP stream served by one StreamServer. Open
 * reads the environment settings, hands the relay and status rules to the server and then starts
 * listening. A header comes through OnHeader, which parses the stream's facts from the bytes, or
 * through OnStreamHeader, which is given them; both go on to BeginStream. Packets come through
 * OnDataUnit, which copies them, or OnPacket, which shares the buffer, and both return
 * kTooFarAhead when the server refuses one. OnEndWriting ends the stream, while Close and the
 * final release close the server.
 */
#include "network_sink/network_sink.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "module/diagnostics.h"
#include "module/factories.h"
#include "module/runtime_support.h"
#include "module/sample_buffer.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/data_object.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/header.h"
#include "zem/asf/utf16.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

// A joining listener gets this much of the recent stream when the header names no preroll.
constexpr uint32_t kDefaultBurstMs = 3000;
constexpr DWORD kDefaultMaximumClients = 5;
constexpr HRESULT kAddressInUse = HRESULT_FROM_WIN32(10048);      // WSAEADDRINUSE
constexpr HRESULT kAddressNotAvailable = HRESULT_FROM_WIN32(10049);  // WSAEADDRNOTAVAIL
// The writer is further ahead of the stream's clock than the sink holds.
constexpr HRESULT kTooFarAhead = HRESULT_FROM_WIN32(1816);  // ERROR_NOT_ENOUGH_QUOTA

// The span is a view into the buffer, valid only while the caller holds a reference to it. An
// empty span does not by itself mean failure: a null data pointer with a successful result also
// gives one, so callers test hr first and emptiness separately.
std::span<const uint8_t> BytesOf(INSSBuffer* buffer, HRESULT& hr) {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    hr = buffer->GetBufferAndLength(&bytes, &length);
    if (FAILED(hr) || !bytes) return {};
    return {bytes, length};
}

// The sink's settings for hosts, from the environment:
//   ZEM_NET_BIND         the addresses to listen on, separated by commas (every interface when unset)
//   ZEM_NET_RELAYS       addresses or ADDR/PREFIX ranges of relays, separated by commas
//   ZEM_NET_RELAY_SLOTS  listener slots kept for relays (default: one per range given)
//   ZEM_NET_STATUS_FROM  addresses or ranges besides loopback that may read /status
//   ZEM_NET_STATUS_PROFILE  the profile's name, for the status page
std::vector<std::string> BindAddresses() {
    std::vector<std::string> out;
    const char* bind = std::getenv("ZEM_NET_BIND");
    std::string_view rest = bind ? bind : "";
    while (!rest.empty()) {
        // Without a further comma, find gives npos and the minimum turns it into the rest's
        // length, so the last item is taken whole. The same clamp below keeps remove_prefix from
        // running past the end.
        const size_t comma = std::min(rest.find(','), rest.size());
        std::string_view item = rest.substr(0, comma);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.size() >= 2 && item.front() == '[' && item.back() == ']') item = item.substr(1, item.size() - 2);
        if (!item.empty()) out.emplace_back(item);
    }
    return out;
}

// False when a setting is not understood: the sink does not open on a guess.
bool RelaySettings(std::vector<zem::net::AddressRange>& relays, uint32_t& slots) {
    const char* given = std::getenv("ZEM_NET_RELAYS");
    std::string bad;
    if (given && !zem::net::ParseAddressRanges(given, relays, bad)) return false;
    // This default stands when ZEM_NET_RELAY_SLOTS is unset or empty: three ranges give three
    // slots.
    slots = static_cast<uint32_t>(relays.size());
    if (const char* count = std::getenv("ZEM_NET_RELAY_SLOTS"); count && *count) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(count, &end, 10);
        // Text left after the number, or no number at all, leaves end on a character other than
        // NUL: "12x" and "abc" are both refused. Above 1000 is refused too, which also catches
        // "-1", since strtoul wraps it to a huge value.
        if (*end != 0 || value > 1000) return false;
        slots = static_cast<uint32_t>(value);
    }
    return true;
}

bool StatusSettings(std::vector<zem::net::AddressRange>& allowed) {
    const char* given = std::getenv("ZEM_NET_STATUS_FROM");
    std::string bad;
    // An unset variable counts as understood and leaves the list as it came, empty in Open's case.
    return !given || zem::net::ParseAddressRanges(given, allowed, bad);
}

std::string HostName() {
    std::array<char, 256> name{};
    // gethostname need not terminate a name it had to cut, so it is told of one byte less and the
    // zeroed array supplies the NUL.
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == 0) return "localhost";
    return name.data();
}

}  // namespace

std::span<const InterfaceEntry> NetworkSink::InterfaceTable() {
    // IWMWriterSink is a base of IWMWriterNetworkSink, so its entry names that interface as the
    // way to reach it.
    static const std::array<InterfaceEntry, 4> table{InterfaceOf<NetworkSink, IWMWriterNetworkSink>(),
                                                     InterfaceOf<NetworkSink, IWMWriterSink, IWMWriterNetworkSink>(),
                                                     InterfaceOf<NetworkSink, IWMClientConnections>(),
                                                     InterfaceOf<NetworkSink, IZemPacketSink>()};
    return table;
}

HRESULT CreateWriterNetworkSink(IWMWriterNetworkSink** out) { return NetworkSink::Create(out); }

HRESULT NetworkSink::Create(IWMWriterNetworkSink** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        ComObject<NetworkSink>* object = nullptr;
        RETURN_IF_FAILED(CreateDirect(&object));
        object->AddRef();
        // Until the host calls SetMaximumClients, this limit applies.
        object->server_.setMaximumListeners(kDefaultMaximumClients);
        *out = object;
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

// A host that drops its last reference without calling Close still gets the server closed, before
// the members are destroyed.
void NetworkSink::FinalRelease() { server_.close(); }

HRESULT NetworkSink::OnHeader(INSSBuffer* header) try {
    if (!header) return E_POINTER;
    HRESULT hr = S_OK;
    const auto bytes = BytesOf(header, hr);
    RETURN_IF_FAILED(hr);
    auto parsed = zem::asf::Header::parse(bytes);
    if (!parsed) return NS_E_INVALID_DATA;
    const auto& props = parsed->fileProperties();
    // Zeroed first, so a header without a readable audio format leaves bitrate, sample rate and
    // channels at 0 instead of failing.
    ZEM_STREAM_FACTS facts{};
    facts.fileId = toGuid(props.fileId);
    facts.prerollMs = props.prerollMs;
    facts.packetSize = props.maxPacketSize;
    if (const auto* audio = parsed->firstAudioStream()) {
        if (const auto format = audio->waveFormat()) {
            // The wave format counts bytes and the facts count bits: 16000 bytes per second
            // becomes 128000.
            facts.streamBitrate = format->avgBytesPerSec * 8;
            facts.sampleRate = format->samplesPerSec;
            facts.channels = format->channels;
        }
    }
    return BeginStream(bytes, facts);
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::OnStreamHeader(INSSBuffer* header, const ZEM_STREAM_FACTS* facts) try {
    if (!header || !facts) return E_POINTER;
    HRESULT hr = S_OK;
    const auto bytes = BytesOf(header, hr);
    RETURN_IF_FAILED(hr);
    return BeginStream(bytes, *facts);
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::BeginStream(std::span<const uint8_t> header, const ZEM_STREAM_FACTS& facts) {
    // Listeners get the header object with the start of the data object, as a
    // live ASF stream begins: sizes and counts unknown.
    zem::asf::ByteWriter out;
    out.reserve(header.size() + zem::asf::DataObjectHeader::kSize);
    out.bytes(header);
    zem::asf::DataObjectHeader data;
    std::array<uint8_t, 16> fileId;
    // The Data object repeats the file ID of the header's file properties, by which a player
    // matches the two. The bytes are copied as they lie in memory, the reverse of toGuid.
    std::memcpy(fileId.data(), &facts.fileId, fileId.size());
    data.fileId = zem::asf::Guid::fromBytes(fileId);
    // A live Data object has no size: players that take a size (even the bare 50 bytes of
    // its start) as the end of the data stop before the first packet.
    data.objectSize = 0;
    data.render(out);
    zem::net::StreamDescription description;
    if (const char* profile = std::getenv("ZEM_NET_STATUS_PROFILE")) description.profile = profile;
    description.bitrate = facts.streamBitrate;
    description.sampleRate = facts.sampleRate;
    description.channels = facts.channels;
    server_.setDescription(std::move(description));
    // A preroll of 0 gives 3000 ms, 5000 stays 5000, and 90000 is cut to 60000. The limit is
    // applied in 64 bits, before the cast could drop high bits.
    const auto burst = facts.prerollMs ? static_cast<uint32_t>(std::min<uint64_t>(facts.prerollMs, 60000)) : kDefaultBurstMs;
    server_.beginStream(out.take(), burst);
    return S_OK;
}

HRESULT NetworkSink::IsRealTime(BOOL* realTime) try {
    if (!realTime) return E_POINTER;
    *realTime = TRUE;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::AllocateDataUnit(DWORD size, INSSBuffer** unit) try {
    if (!unit) return E_POINTER;
    *unit = nullptr;
    // The unit starts with length 0, so the caller must call SetLength after filling it:
    // OnDataUnit reads only as many bytes as the length says.
    return SampleBuffer::CreateEmpty(size, unit);
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::OnDataUnit(INSSBuffer* unit) try {
    if (!unit) return E_POINTER;
    HRESULT hr = S_OK;
    const auto bytes = BytesOf(unit, hr);
    RETURN_IF_FAILED(hr);
    // Parsed only to check the packet and find its send time; what goes to the server is the
    // unit's bytes unchanged.
    auto packet = zem::asf::parseDataPacket(bytes);
    if (!packet) return NS_E_INVALID_DATA;
    if (!server_.packet(std::vector<uint8_t>(bytes.begin(), bytes.end()), packet->sendTimeMs)) return kTooFarAhead;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::OnPacket(INSSBuffer* packet, DWORD sendTimeMs) try {
    if (!packet) return E_POINTER;
    HRESULT hr = S_OK;
    const auto bytes = BytesOf(packet, hr);
    RETURN_IF_FAILED(hr);
    // The send time comes as an argument, so the packet is not parsed here, and emptiness is the
    // one thing checked about its content.
    if (bytes.empty()) return NS_E_INVALID_DATA;
    // The server's queues hold the writer's buffer itself, until the last listener has sent it.
    packet->AddRef();
    // From here the shared pointer owns the reference just taken. Should its own allocation throw,
    // it still runs the deleter, so AddRef is balanced on that path as well.
    std::shared_ptr<const void> owner(packet, [](INSSBuffer* held) { held->Release(); });
    if (!server_.packet(zem::net::SharedBytes(std::move(owner), bytes), sendTimeMs)) return kTooFarAhead;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::OnEndWriting() try {
    server_.endStream();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::SetMaximumClients(DWORD maximum) try {
    server_.setMaximumListeners(maximum);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::GetMaximumClients(DWORD* maximum) try {
    if (!maximum) return E_POINTER;
    *maximum = server_.maximumListeners();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::SetNetworkProtocol(WMT_NET_PROTOCOL protocol) try {
    // HTTP is the only protocol served, so choosing it changes nothing and any other is refused.
    return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::GetNetworkProtocol(WMT_NET_PROTOCOL* protocol) try {
    if (!protocol) return E_POINTER;
    *protocol = WMT_PROTOCOL_HTTP;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::GetHostURL(WCHAR* url, DWORD* length) try {
    if (!length) return E_POINTER;
    if (!server_.isOpen()) return NS_E_INVALID_REQUEST;
    // Bound to one address, the URL names it; on every interface, the host's name.
    const auto bound = BindAddresses();
    // Several addresses, or one of the two wildcard forms, also fall back to the host's name. The
    // setting is read again here, not kept from Open, so it must not change in between.
    std::string host = bound.size() == 1 && bound[0] != "::" && bound[0] != "0.0.0.0" ? bound[0] : HostName();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string text = "http://" + host + ":" + std::to_string(server_.port());
    // The length counts characters with the NUL, so that example needs 18. A null url only asks
    // for the size.
    return CopyTextOut(zem::asf::fromUtf8(text), url, length);
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::Open(DWORD* port) try {
    if (!port) return E_POINTER;
    if (*port > 65535) return E_INVALIDARG;
    // The settings below are applied to a closed server only; an open one is left untouched.
    if (server_.isOpen()) return NS_E_INVALID_REQUEST;
    // Drops the reason of an earlier attempt, so that it cannot be taken for this one's.
    ClearReason();
    std::vector<zem::net::AddressRange> relays;
    uint32_t slots = 0;
    if (!RelaySettings(relays, slots)) {
        // Either variable may be unset while the other is at fault, and a string must not be built
        // from null, hence the test before each use.
        SetReason("ZEM_NET_RELAYS or ZEM_NET_RELAY_SLOTS is not understood: " +
                  std::string(std::getenv("ZEM_NET_RELAYS") ? std::getenv("ZEM_NET_RELAYS") : "") + " / " +
                  std::string(std::getenv("ZEM_NET_RELAY_SLOTS") ? std::getenv("ZEM_NET_RELAY_SLOTS") : ""));
        return E_INVALIDARG;
    }
    server_.setRelays(std::move(relays), slots);
    std::vector<zem::net::AddressRange> statusFrom;
    if (!StatusSettings(statusFrom)) {
        // No null test is needed here: StatusSettings fails only when the variable is set.
        SetReason(std::string("ZEM_NET_STATUS_FROM is not understood: ") + std::getenv("ZEM_NET_STATUS_FROM"));
        return E_INVALIDARG;
    }
    server_.setStatusAccess(std::move(statusFrom));
    uint16_t chosen = static_cast<uint16_t>(*port);
    std::string failed;
    const std::error_code error = server_.open(BindAddresses(), chosen, &failed);
    // The port argument is not written on failure, so it still holds the requested number for the
    // message and for another try.
    if (error) {
        // The host hears which address and the system's own words for why.
        const std::string where = (failed.empty() ? std::string("every interface") : failed) + " port " +
                                  std::to_string(*port);
        SetReason(error == std::errc::invalid_argument ? "cannot listen on " + where + ": not an IP address"
                                                       : "cannot listen on " + where + ": " + error.message());
        if (error == std::errc::address_in_use) return kAddressInUse;
        if (error == std::errc::invalid_argument || error == std::errc::address_not_available) return kAddressNotAvailable;
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error.value()));
    }
    *port = chosen;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::Disconnect() try {
    server_.disconnect();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::Close() try {
    server_.close();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::GetClientCount(DWORD* count) try {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(server_.listenerCount());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT NetworkSink::GetClientProperties(DWORD index, WM_CLIENT_PROPERTIES* properties) try {
    if (!properties) return E_POINTER;
    const auto listeners = server_.listeners();
    // The list is a copy taken for this call, so the check and the reads below agree. Listeners
    // may come and go after GetClientCount, so an index below that count can still be refused.
    if (index >= listeners.size()) return E_INVALIDARG;
    properties->dwIPAddress = listeners[index].ipv4;
    properties->dwPort = listeners[index].port;
    return S_OK;
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
