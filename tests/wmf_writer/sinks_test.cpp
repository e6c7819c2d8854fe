// Sinks added through IWMWriterAdvanced, as the network sink joins the writer: the
// header at the start (broadcast-flagged), every packet as the file gets it, and
// for a real-time sink no second header before the end.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"

using namespace writertest;
using zem::atl::ComPtr;

namespace {

// A host's kind of sink: it offers only IWMWriterSink. It copies header and packet bytes as they
// arrive, so the tests can check them after writing has ended, and counts the packets beside them.
class RecordingSink : public zem::atl::ObjectRoot, public IWMWriterSink {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable() {
        static const std::array<zem::atl::InterfaceEntry, 1> table{
            zem::atl::InterfaceOf<RecordingSink, IWMWriterSink>()};
        return table;
    }
    // Tests set this before adding the sink, as the writer's own real-time answer follows from it.
    BOOL realTime = TRUE;
    std::vector<std::vector<uint8_t>> headers;
    std::vector<uint8_t> packets;
    // The buffers are held as well as copied, so they can still be compared by address after
    // writing, with no later buffer reusing the address of a freed one.
    std::vector<ComPtr<INSSBuffer>> units;
    size_t packetCount = 0;
    bool ended = false;

    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) override {
        // Appended, not replaced, so a second header at the end of writing shows in the count
        // while the first stays at the front.
        headers.push_back(bytesOf(header));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* value) override {
        *value = realTime;
        return S_OK;
    }
    // The sink supplies no buffers of its own, so each unit it receives was allocated on the
    // writer's side.
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD, INSSBuffer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) override {
        const auto bytes = bytesOf(unit);
        packets.insert(packets.end(), bytes.begin(), bytes.end());
        units.emplace_back(unit);
        ++packetCount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEndWriting() override {
        ended = true;
        return S_OK;
    }

private:
    static std::vector<uint8_t> bytesOf(INSSBuffer* buffer) {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        buffer->GetBufferAndLength(&bytes, &length);
        return std::vector<uint8_t>(bytes, bytes + length);
    }
};

// A sink of the runtime's own kind: it is told the stream's facts and each packet's send time.
class FactSink : public zem::atl::ObjectRoot, public IWMWriterSink, public IZemPacketSink {
public:
    // Listing IZemPacketSink here is what sets this sink apart from a host's: the writer can ask
    // for that interface and then use OnStreamHeader and OnPacket.
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable() {
        static const std::array<zem::atl::InterfaceEntry, 2> table{zem::atl::InterfaceOf<FactSink, IWMWriterSink>(),
                                                                   zem::atl::InterfaceOf<FactSink, IZemPacketSink>()};
        return table;
    }
    // These hold the very buffers the writer passed, not copies of their bytes, so a test can see
    // whether two sinks were given the same one.
    std::vector<ComPtr<INSSBuffer>> headers;
    std::vector<ZEM_STREAM_FACTS> facts;
    std::vector<ComPtr<INSSBuffer>> packets;
    std::vector<DWORD> sendTimes;
    size_t plainCalls = 0;  // OnHeader and OnDataUnit, which this kind of sink is not to get while writing
    bool ended = false;

    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer*) override {
        ++plainCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD, INSSBuffer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer*) override {
        // The call is counted but still succeeds, so a misdirected packet shows up in the test's
        // check and not as a failed write.
        ++plainCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEndWriting() override {
        ended = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStreamHeader(INSSBuffer* header, const ZEM_STREAM_FACTS* given) override {
        headers.emplace_back(header);
        // The facts are copied by value, so they don't depend on how long the writer keeps its
        // structure.
        facts.push_back(*given);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPacket(INSSBuffer* packet, DWORD sendTimeMs) override {
        packets.emplace_back(packet);
        // Packets and send times grow together, so the same index in both vectors means the same
        // packet.
        sendTimes.push_back(sendTimeMs);
        return S_OK;
    }
};

// Returns a view into the buffer and no copy, so the buffer has to outlive it. Here the sinks'
// held pointers see to that.
std::span<const uint8_t> BytesOf(INSSBuffer* buffer) {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    buffer->GetBufferAndLength(&bytes, &length);
    return {bytes, length};
}

struct SinkCase {
    const char* name;
    BOOL realTime;
    size_t headers;  // a sink that is not real-time gets the finished header too
};
// The file-like sink gets two headers: the one at the start and the finished one once the totals
// are known.
const SinkCase kSinks[] = {{"real-time sink", TRUE, 1}, {"file-like sink", FALSE, 2}};

TEST(WriterSinks, AddedSinksGetTheHeaderAndTheFilesPackets) {
    for (const auto& c : kSinks) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "with-sink.wma";
        zem::atl::ComObject<RecordingSink>* sink = nullptr;
        ASSERT_EQ(zem::atl::CreateDirect(&sink), S_OK);
        // The smart pointer holds the reference through the interface, while the raw pointer stays
        // in use to reach the recorded fields.
        ComPtr<IWMWriterSink> held(sink);
        sink->realTime = c.realTime;

        auto writer = Runtime::get().writer();
        ComPtr<IWMWriterAdvanced> advanced;
        ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
        ASSERT_EQ(advanced->AddSink(held.get()), S_OK);
        DWORD count = 0;
        ASSERT_EQ(advanced->GetSinkCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        BOOL realTime = FALSE;
        ASSERT_EQ(advanced->IsRealTime(&realTime), S_OK);
        // With a single sink added, the writer's answer is that sink's answer.
        EXPECT_EQ(realTime, c.realTime);

        ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
                  S_OK);
        ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // The set of sinks is closed once writing has begun, so a later sink can't miss the
        // header.
        EXPECT_EQ(advanced->AddSink(held.get()), NS_E_INVALID_REQUEST);
        const auto pcm = sine(44100, 2, 44100 * 2, 440, 0.5);
        ComPtr<INSSBuffer> sample;
        ASSERT_EQ(writer->AllocateSample(static_cast<DWORD>(pcm.size()), sample.put()), S_OK);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
        std::copy(pcm.begin(), pcm.end(), bytes);
        ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.get()), S_OK);
        ASSERT_EQ(writer->EndWriting(), S_OK);

        ASSERT_EQ(sink->headers.size(), c.headers);
        auto first = zem::asf::Header::parse(sink->headers.front());
        ASSERT_TRUE(first) << first.error().message;
        // The header at the start is sent before the totals are known, and the broadcast flag
        // marks them as not to be relied on.
        EXPECT_TRUE(first->fileProperties().isBroadcast());
        EXPECT_TRUE(sink->ended);

        // The file holds the same packets the sink was given.
        auto reader = zem::asf::FileReader::open(file);
        ASSERT_TRUE(reader);
        const auto& props = reader->header().fileProperties();
        // The packet count in the finished file's header equals the number of OnDataUnit calls.
        EXPECT_EQ(props.dataPacketsCount, sink->packetCount);
        // Packets have one fixed size, so the joined bytes divide evenly among them.
        EXPECT_EQ(sink->packets.size(), sink->packetCount * props.maxPacketSize);
        const auto whole = [&] {
            std::FILE* in = std::fopen(file.c_str(), "rb");
            std::vector<uint8_t> all(std::filesystem::file_size(file));
            EXPECT_EQ(std::fread(all.data(), 1, all.size(), in), all.size());
            std::fclose(in);
            return all;
        }();
        // The packets begin after the header and the 50 bytes that open an ASF data object: 16 for
        // its GUID, 8 for its size, 16 for the file ID, 8 for the packet count and 2 reserved.
        // This also relies on the file's finished header being as long as the first one sent.
        const size_t dataStart = sink->headers.front().size() + 50;
        // The file may be longer than this, as other objects can follow the packets.
        ASSERT_GE(whole.size(), dataStart + sink->packets.size());
        EXPECT_TRUE(std::equal(sink->packets.begin(), sink->packets.end(), whole.begin() + static_cast<ptrdiff_t>(dataStart)));

        // Removal works again after EndWriting. The second attempt names a sink that is no longer
        // in the list.
        ASSERT_EQ(advanced->RemoveSink(held.get()), S_OK);
        EXPECT_EQ(advanced->RemoveSink(held.get()), E_INVALIDARG);
    }
}

// SetOutputFilename is never called, so the added sink is the only destination and BeginWriting
// has to accept that. The sink keeps its real-time default, hence a single header.
TEST(WriterSinks, WritesToAnAddedSinkAloneWithoutAFile) {
    zem::atl::ComObject<RecordingSink>* sink = nullptr;
    ASSERT_EQ(zem::atl::CreateDirect(&sink), S_OK);
    ComPtr<IWMWriterSink> held(sink);
    auto writer = Runtime::get().writer();
    ComPtr<IWMWriterAdvanced> advanced;
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("PCM 44 kHz, 16 bit, stereo").get()), S_OK);
    ASSERT_EQ(advanced->AddSink(held.get()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    ComPtr<INSSBuffer> sample;
    // 44100 * 4 bytes hold one second of 16-bit stereo.
    ASSERT_EQ(writer->AllocateSample(44100 * 4, sample.put()), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
    std::fill(bytes, bytes + length, BYTE{0});  // the writer leaves a sample's bytes to its caller
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.get()), S_OK);
    ASSERT_EQ(writer->EndWriting(), S_OK);
    EXPECT_EQ(sink->headers.size(), 1u);
    EXPECT_GT(sink->packetCount, 0u);
    EXPECT_TRUE(sink->ended);
}

// The runtime's own sinks share one buffer per packet and are told what the writer knows; a
// host's sink beside them gets the same bytes in buffers of its own, as before.
TEST(WriterSinks, OwnSinksShareEachPacketAndGetTheFactsAHostsSinkGetsItsOwnCopy) {
    zem::atl::ComObject<FactSink>* first = nullptr;
    zem::atl::ComObject<FactSink>* second = nullptr;
    zem::atl::ComObject<RecordingSink>* host = nullptr;
    ASSERT_EQ(zem::atl::CreateDirect(&first), S_OK);
    ComPtr<IWMWriterSink> heldFirst(first);
    ASSERT_EQ(zem::atl::CreateDirect(&second), S_OK);
    ComPtr<IWMWriterSink> heldSecond(second);
    ASSERT_EQ(zem::atl::CreateDirect(&host), S_OK);
    ComPtr<IWMWriterSink> heldHost(host);

    auto writer = Runtime::get().writer();
    ComPtr<IWMWriterAdvanced> advanced;
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
              S_OK);
    // The host's sink is added between the two others, so sharing a buffer can't depend on the
    // sharing sinks being neighbours in the list.
    for (IWMWriterSink* sink : {heldFirst.get(), heldHost.get(), heldSecond.get()}) ASSERT_EQ(advanced->AddSink(sink), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    const auto pcm = sine(44100, 2, 44100 * 2, 440, 0.5);
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(static_cast<DWORD>(pcm.size()), sample.put()), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
    std::copy(pcm.begin(), pcm.end(), bytes);
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.get()), S_OK);
    ASSERT_EQ(writer->EndWriting(), S_OK);

    for (const FactSink* own : {static_cast<FactSink*>(first), static_cast<FactSink*>(second)}) {
        // No plain OnHeader or OnDataUnit call reached these sinks, yet they are still told of the
        // end through the common interface.
        EXPECT_EQ(own->plainCalls, 0u);
        EXPECT_TRUE(own->ended);
        ASSERT_EQ(own->headers.size(), 1u);
    }
    // The facts are what the header says.
    ASSERT_EQ(host->headers.size(), 1u);
    const auto header = BytesOf(first->headers[0].get());
    // The four-iterator form also compares lengths, so a header that merely begins alike fails.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), host->headers[0].begin(), host->headers[0].end()));
    auto parsed = zem::asf::Header::parse(header);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& props = parsed->fileProperties();
    const ZEM_STREAM_FACTS& facts = first->facts[0];
    // The two sides hold the ID in different types, so its 16 bytes are compared directly.
    EXPECT_EQ(std::memcmp(&facts.fileId, props.fileId.bytes().data(), 16), 0);
    EXPECT_EQ(facts.prerollMs, props.prerollMs);
    EXPECT_EQ(facts.packetSize, props.maxPacketSize);
    const auto format = parsed->firstAudioStream()->waveFormat();
    ASSERT_TRUE(format);
    // The format counts bytes and the facts count bits: 16000 bytes per second would be 128000.
    EXPECT_EQ(facts.streamBitrate, format->avgBytesPerSec * 8);
    EXPECT_EQ(facts.sampleRate, 44100u);
    EXPECT_EQ(facts.channels, 2u);

    // Every packet: one buffer for both own sinks, a copy for the host's, the send time the packet holds.
    ASSERT_GT(first->packets.size(), 0u);
    ASSERT_EQ(second->packets.size(), first->packets.size());
    ASSERT_EQ(host->packetCount, first->packets.size());
    for (size_t i = 0; i < first->packets.size(); ++i) {
        SCOPED_TRACE(i);
        // Equal addresses, not just equal contents: both sinks received the same buffer object.
        EXPECT_EQ(first->packets[i].get(), second->packets[i].get());
        // The host's buffer must be a different object, so a host that alters its packet doesn't
        // change what the other sinks hold.
        EXPECT_NE(host->units[i].get(), first->packets[i].get());
        const auto packet = BytesOf(first->packets[i].get());
        ASSERT_EQ(packet.size(), props.maxPacketSize);
        // The host's bytes lie in one run, and each packet has the full size asserted above, so
        // packet i starts at i times that size: packet 3 follows three whole packets.
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), host->packets.begin() + static_cast<ptrdiff_t>(i * packet.size())));
        auto read = zem::asf::parseDataPacket(packet);
        ASSERT_TRUE(read);
        // The time passed beside the packet must match the one inside it, so a sink can schedule
        // sending without parsing the packet.
        EXPECT_EQ(first->sendTimes[i], read->sendTimeMs);
    }
}

}  // namespace
