// Streaming reader of an ASF file: the header at open, then media objects on
// demand, one packet at a time (memory stays constant whatever the file size).
//
// A file whose Data object is missing, truncated or damaged still opens when
// its header is sound: reading delivers what the sound packets hold and then
// ends; dataEnd() says why it ended. After a damaged packet (OnDamage::Skip) the
// reader looks for the next sound one byte by byte, so that bytes inserted or
// lost in the middle of the data lose only the packets they touch: a sound packet
// is one that parses at the fixed packet size, names streams of the header, and is
// followed by another that parses (or by the end of the data).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "zem/asf/data_object.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/header.h"
#include "zem/asf/media_object.h"
#include "zem/asf/reassembler.h"
#include "zem/asf/asf_result.h"
#include "zem/asf/simple_index.h"

namespace zem::asf {

struct ReaderOptions {
    uint64_t maxHeaderSize = 64u << 20;
    uint32_t maxPacketSize = 1u << 20;
    uint32_t maxObjectSize = Reassembler::kDefaultMaxObjectSize;
    uint64_t maxIndexSize = 64u << 20;
    // On a damaged packet: skip it and go on, or end the data there.
    enum class OnDamage { Skip, Stop } onDamage = OnDamage::Skip;
};

enum class DataEnd {
    NotReached,
    Complete,      // every packet was read
    NoData,        // no usable Data object (missing, or an unusable packet size)
    Truncated,     // the file ends inside a packet
    Damaged,       // a damaged packet ended reading (OnDamage::Stop)
};

struct ReadStats {
    uint64_t packetsRead = 0;
    uint64_t damagedPackets = 0;
    uint64_t droppedFragments = 0;
    uint64_t droppedObjects = 0;
    uint64_t resynchronisations = 0;  // damaged stretches after which a sound packet was found
    uint64_t skippedBytes = 0;        // bytes passed over while looking for it
    uint64_t firstDamageOffset = 0;   // file offset of the first damaged packet (0: none)
    std::string lastProblem;  // the latest damage seen, for diagnostics
};

class FileReader {
public:
    // Fails if the file cannot be read or its header is not sound.
    static Result<FileReader> open(const std::filesystem::path& path, ReaderOptions options = {});

    FileReader(FileReader&&) = default;
    FileReader& operator=(FileReader&&) = default;

    const Header& header() const { return header_; }
    uint64_t fileSize() const { return fileSize_; }
    uint64_t headerSize() const { return headerSize_; }

    bool hasData() const { return packetCount_ > 0; }
    const std::optional<DataObjectHeader>& dataObject() const { return dataObject_; }
    uint32_t packetSize() const { return packetSize_; }
    // Whole packets present in the file (never more than the Data object declares).
    uint64_t packetCount() const { return packetCount_; }
    // File offset of packet 0.
    uint64_t firstPacketOffset() const { return firstPacketOffset_; }
    // Why the Data object is unusable, when hasData() is false.
    const std::string& dataProblem() const { return dataProblem_; }

    // Simple Index objects found after the Data object (one per indexed stream).
    const std::vector<SimpleIndex>& simpleIndexes() const { return simpleIndexes_; }

    // Deliver only this stream's objects (nothing = every stream).
    void setStreamFilter(std::optional<uint8_t> streamNumber) { streamFilter_ = streamNumber; }

    // The next whole media object in file order; nothing at the end of the data.
    std::optional<MediaObject> next();

    // Continues with the objects that start in packet n or later. Fails beyond the last packet.
    Status seekToPacket(uint64_t packetNumber);
    uint64_t nextPacketNumber() const { return nextPacket_; }

    // Reads and parses packet n on its own, into `buffer` (which the fragments point into).
    Result<DataPacket> readPacket(uint64_t packetNumber, std::vector<uint8_t>& buffer);

    DataEnd dataEnd() const { return dataEnd_; }
    ReadStats stats() const;

private:
    FileReader() = default;
    void locateData(const ReaderOptions& options);
    bool dataObjectAt(uint64_t offset);
    // Where the Header object ends by the objects it declares, if a Data object begins there.
    std::optional<uint64_t> headerEndByObjects(std::span<const uint8_t> preamble, const ReaderOptions& options);
    void readIndexes(uint64_t position, const ReaderOptions& options);
    bool readAt(uint64_t offset, std::span<uint8_t> into);
    bool pump();
    void take(const DataPacket& packet, uint64_t number);
    void deliver(std::vector<MediaObject>& objects);
    bool readCutPacket(uint64_t number);
    uint64_t offsetOf(uint64_t packetNumber) const;
    bool namesKnownStreams(const DataPacket& packet) const;
    bool soundPacketAt(std::span<const uint8_t> bytes) const;
    // After the damaged packet at `offset`: moves the reading on to the next sound packet
    // after it; false when there is none.
    bool resynchronise(uint64_t offset);

    std::ifstream file_;
    // Where the stream stands after the last whole read, so that reading on from there needs no
    // seek (which would drop the stream's buffer and cost a system call per packet); kNowhere
    // when not known.
    static constexpr uint64_t kNowhere = UINT64_MAX;
    uint64_t streamAt_ = kNowhere;
    uint64_t fileSize_ = 0;
    uint64_t headerSize_ = 0;
    Header header_;
    std::optional<DataObjectHeader> dataObject_;
    std::string dataProblem_;
    uint32_t packetSize_ = 0;
    uint64_t packetCount_ = 0;
    uint64_t firstPacketOffset_ = 0;
    bool endsInsidePacket_ = false;
    uint64_t dataLimit_ = 0;  // file offset where the Data object's packets end
    std::vector<SimpleIndex> simpleIndexes_;

    ReaderOptions::OnDamage onDamage_ = ReaderOptions::OnDamage::Skip;
    std::optional<uint8_t> streamFilter_;
    uint64_t nextPacket_ = 0;
    // Packets found again after damage sit this many bytes from their place in the layout.
    int64_t shift_ = 0;
    // Streams whose next object follows damaged data (bit per stream number).
    std::array<bool, 128> afterDamage_{};
    std::vector<uint8_t> packetBuffer_;
    std::deque<MediaObject> pending_;
    Reassembler reassembler_;
    DataEnd dataEnd_ = DataEnd::NotReached;
    ReadStats stats_;
};

}  // namespace zem::asf
