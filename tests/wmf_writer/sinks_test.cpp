// Sinks added through IWMWriterAdvanced, as the network sink joins the writer: the
// header at the start (broadcast-flagged), every packet as the file gets it, and
// for a real-time sink no second header before the end.
#include <gtest/gtest.h>

#include <array>

#include "support.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"

using namespace writertest;
using zem::atl::ComPtr;

namespace {

// Keeps a copy of everything the writer hands over. The tests hold a pointer to the concrete class
// and read these fields directly once EndWriting has returned.
class RecordingSink : public zem::atl::ObjectRoot, public IWMWriterSink {
public:
    // The span points at a function static, so it stays valid after the return.
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable() {
        static const std::array<zem::atl::InterfaceEntry, 1> table{
            zem::atl::InterfaceOf<RecordingSink, IWMWriterSink>()};
        return table;
    }
    BOOL realTime = TRUE;
    std::vector<std::vector<uint8_t>> headers;
    std::vector<uint8_t> packets;
    size_t packetCount = 0;
    bool ended = false;

    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) override {
        headers.push_back(bytesOf(header));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* value) override {
        *value = realTime;
        return S_OK;
    }
    // The sink offers no buffers of its own, so the writer has to deliver its packets in buffers
    // it gets elsewhere.
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD, INSSBuffer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) override {
        const auto bytes = bytesOf(unit);
        packets.insert(packets.end(), bytes.begin(), bytes.end());
        ++packetCount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEndWriting() override {
        ended = true;
        return S_OK;
    }

private:
    // Copies the bytes, so the record does not depend on the buffer after the callback returns.
    static std::vector<uint8_t> bytesOf(INSSBuffer* buffer) {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        buffer->GetBufferAndLength(&bytes, &length);
        return std::vector<uint8_t>(bytes, bytes + length);
    }
};

struct SinkCase {
    const char* name;
    BOOL realTime;
    size_t headers;  // a sink that is not real-time gets the finished header too
};
const SinkCase kSinks[] = {{"real-time sink", TRUE, 1}, {"file-like sink", FALSE, 2}};

TEST(WriterSinks, AddedSinksGetTheHeaderAndTheFilesPackets) {
    for (const auto& c : kSinks) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "with-sink.wma";
        zem::atl::ComObject<RecordingSink>* sink = nullptr;
        ASSERT_EQ(zem::atl::CreateDirect(&sink), S_OK);
        // Keeps the object alive while the test reads it through the raw pointer.
        ComPtr<IWMWriterSink> held(sink);
        // Set before AddSink, because the writer's own IsRealTime is compared with it right after
        // the sink joins.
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
        EXPECT_EQ(realTime, c.realTime);

        ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
                  S_OK);
        ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // Once writing has begun the list of sinks is closed, even for a sink that is already in
        // it.
        EXPECT_EQ(advanced->AddSink(held.get()), NS_E_INVALID_REQUEST);
        // Two seconds of 16-bit stereo: 88,200 frames of 4 bytes, 352,800 bytes in one sample.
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
        // The front header is the one sent at the start, when the final sizes are not yet known,
        // hence the broadcast flag. A file-like sink has the finished header behind it.
        auto first = zem::asf::Header::parse(sink->headers.front());
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_TRUE(first->fileProperties().isBroadcast());
        EXPECT_TRUE(sink->ended);

        // The file holds the same packets the sink was given.
        auto reader = zem::asf::FileReader::open(file);
        ASSERT_TRUE(reader);
        const auto& props = reader->header().fileProperties();
        EXPECT_EQ(props.dataPacketsCount, sink->packetCount);
        // Packets have a fixed size, so the byte total must be the packet count times
        // maxPacketSize.
        EXPECT_EQ(sink->packets.size(), sink->packetCount * props.maxPacketSize);
        const auto whole = [&] {
            std::FILE* in = std::fopen(file.c_str(), "rb");
            std::vector<uint8_t> all(std::filesystem::file_size(file));
            EXPECT_EQ(std::fread(all.data(), 1, all.size(), in), all.size());
            std::fclose(in);
            return all;
        }();
        // In ASF the data object opens with 50 bytes of fixed fields (16 + 8 + 16 + 8 + 2) before
        // its first packet. After a header of 5,000 bytes the packets would start at 5,050. This
        // holds only if the finished header in the file is as long as the one sent at the start.
        const size_t dataStart = sink->headers.front().size() + 50;
        // Must be fatal, since std::equal below would run past the end of a shorter file. More
        // bytes may follow the packets, so the sizes need not match.
        ASSERT_GE(whole.size(), dataStart + sink->packets.size());
        EXPECT_TRUE(std::equal(sink->packets.begin(), sink->packets.end(), whole.begin() + static_cast<ptrdiff_t>(dataStart)));

        ASSERT_EQ(advanced->RemoveSink(held.get()), S_OK);
        // The first call took the sink off the list, so a second one names a sink the writer does
        // not know.
        EXPECT_EQ(advanced->RemoveSink(held.get()), E_INVALIDARG);
    }
}

// SetOutputFilename is not called at all: the added sink alone must be enough for BeginWriting to
// succeed and for packets to flow.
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
    // One second of 16-bit stereo at 44,100 frames. The buffer is left unfilled because only the
    // number of packets and the callbacks are checked.
    ASSERT_EQ(writer->AllocateSample(44100 * 4, sample.put()), S_OK);
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.get()), S_OK);
    ASSERT_EQ(writer->EndWriting(), S_OK);
    // realTime keeps its default of TRUE, so no second header is expected at the end.
    EXPECT_EQ(sink->headers.size(), 1u);
    EXPECT_GT(sink->packetCount, 0u);
    EXPECT_TRUE(sink->ended);
}

}  // namespace
