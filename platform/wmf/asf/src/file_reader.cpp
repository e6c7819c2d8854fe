/*
 * Opens an ASF file, reads its header, finds the data packets and turns them into media objects.
 * Opening fixes the packet layout; after that next() hands out queued objects and calls pump() for
 * another packet whenever the queue is empty. Packet fragments go through the reassembler, and
 * finished objects are queued by deliver(). After damage the reader searches for the next sound
 * packet and keeps its displacement from the layout in shift_, which later offsets include.
 * dataEnd_ records why reading stopped and blocks further packets until a seek resets it.
 */
#include "zem/asf/file_reader.h"

#include <algorithm>
#include <system_error>

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

bool FileReader::readAt(uint64_t offset, std::span<uint8_t> into) {
    // Subtracting after the first test avoids the overflow that offset + size could have.
    if (offset > fileSize_ || into.size() > fileSize_ - offset) return false;
    // Consecutive reads skip the seek. A failed read leaves the position at kNowhere, so the next
    // one comes through here, where clear() removes the error flags that would make it fail.
    if (offset != streamAt_) {
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
    }
    file_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    const bool whole = file_ && static_cast<size_t>(file_.gcount()) == into.size();
    streamAt_ = whole ? offset + into.size() : kNowhere;
    return whole;
}

// Fails on an unreadable file or header, but not on missing or unusable packet data: that is noted
// in dataProblem_, and the header can still be used.
Result<FileReader> FileReader::open(const std::filesystem::path& path, ReaderOptions options) {
    FileReader reader;
    std::error_code ec;
    reader.fileSize_ = std::filesystem::file_size(path, ec);
    if (ec) return makeError("cannot open " + path.string() + ": " + ec.message());
    reader.file_.open(path, std::ios::binary);
    if (!reader.file_) return makeError("cannot open " + path.string());
    reader.onDamage_ = options.onDamage;
    reader.reassembler_ = Reassembler(options.maxObjectSize);

    std::vector<uint8_t> preamble(Header::kPreambleSize);
    if (!reader.readAt(0, preamble)) return makeError("not an ASF file: shorter than a header");
    auto size = Header::declaredSize(preamble);
    if (!size) return size.error();
    // A Header object whose size disagrees with the objects it holds is read as they say, when
    // they end where the Data object begins.
    const std::optional<uint64_t> counted = reader.headerEndByObjects(preamble, options);
    // The counted end is taken only if it differs from the declared size and no Data object starts
    // at the declared size.
    if (counted && *counted != *size && !reader.dataObjectAt(*size)) {
        reader.header_.warnings.push_back("Header object declares " + std::to_string(*size) +
                                          " bytes but its objects end at byte " + std::to_string(*counted));
        size = *counted;
    }
    if (*size > reader.fileSize_)
        return makeError("header of " + std::to_string(*size) + " bytes is longer than the file");
    if (*size > options.maxHeaderSize)
        return makeError("header of " + std::to_string(*size) + " bytes exceeds the limit of " +
                         std::to_string(options.maxHeaderSize));
    // Allocated after both size checks, so a huge declared size is refused first. Bytes 16 to 23
    // then receive the chosen size, lowest byte first: 0x1234 is stored as 34 12 and six zeros.
    std::vector<uint8_t> headerBytes(static_cast<size_t>(*size));
    if (!reader.readAt(0, headerBytes)) return makeError("cannot read the header");
    // The parse reads the size it is given.
    for (int i = 0; i < 8; ++i) headerBytes[16 + i] = static_cast<uint8_t>(*size >> (8 * i));
    auto header = Header::parse(headerBytes);
    if (!header) return header.error();
    // The assignment below replaces header_ and would lose the warning about the size, so it is
    // set aside and put in front of the parser's own.
    std::vector<std::string> sizeWarnings = std::move(reader.header_.warnings);
    reader.header_ = std::move(header).value();
    reader.header_.warnings.insert(reader.header_.warnings.begin(), sizeWarnings.begin(), sizeWarnings.end());
    reader.headerSize_ = *size;
    // Needs header_ and headerSize_, so it comes after both are set.
    reader.locateData(options);
    return reader;
}

bool FileReader::dataObjectAt(uint64_t offset) {
    std::vector<uint8_t> id(16);
    if (!readAt(offset, id)) return false;
    return ByteReader(id).guid() == guids::kData;
}

std::optional<uint64_t> FileReader::headerEndByObjects(std::span<const uint8_t> preamble,
                                                       const ReaderOptions& options) {
    // The limit reaches one Data object header past the largest header allowed, so that what
    // follows such a header can still be looked at.
    return Header::endByObjects(preamble, std::min(fileSize_, options.maxHeaderSize + DataObjectHeader::kSize),
                                [&](uint64_t offset, std::span<uint8_t> into) { return readAt(offset, into); });
}

// Works out where packets start, how many there are and whether the last is cut. Each early return
// sets NoData, which makes pump() stop at once.
void FileReader::locateData(const ReaderOptions& options) {
    const FileProperties& props = header_.fileProperties();
    std::vector<uint8_t> bytes(DataObjectHeader::kSize);
    if (!readAt(headerSize_, bytes)) {
        dataProblem_ = "the file ends before a Data object";
        dataEnd_ = DataEnd::NoData;
        return;
    }
    auto data = DataObjectHeader::parse(bytes);
    if (!data) {
        dataProblem_ = data.error().message;
        dataEnd_ = DataEnd::NoData;
        return;
    }
    dataObject_ = *data;
    // Packets are found by multiplication, so they must share one non-zero size within the limit.
    if (props.minPacketSize != props.maxPacketSize || props.maxPacketSize == 0 ||
        props.maxPacketSize > options.maxPacketSize) {
        dataProblem_ = "unusable packet size " + std::to_string(props.minPacketSize) + "/" +
                       std::to_string(props.maxPacketSize);
        dataEnd_ = DataEnd::NoData;
        return;
    }
    packetSize_ = props.maxPacketSize;
    // The Data object's header was read in full above, so this offset is not past the end of the
    // file and the subtraction below cannot wrap.
    firstPacketOffset_ = headerSize_ + DataObjectHeader::kSize;

    // A writer that did not finish (or a broadcast) leaves the size at 0 or
    // short; then the packets run to the end of the file.
    uint64_t available = fileSize_ - firstPacketOffset_;
    bool sizeKnown = data->objectSize >= DataObjectHeader::kSize && !props.isBroadcast();
    uint64_t dataEnd = fileSize_;
    if (sizeKnown && data->objectSize - DataObjectHeader::kSize <= available) {
        dataEnd = headerSize_ + data->objectSize;
    } else if (sizeKnown) {
        endsInsidePacket_ = true;  // the declared data runs past the end of the file
    }
    dataLimit_ = dataEnd;
    uint64_t span = dataEnd - firstPacketOffset_;
    packetCount_ = span / packetSize_;
    // With packets of 1000 bytes, a span of 3500 gives 3 whole packets and a cut one of 500.
    if (span % packetSize_ != 0) endsInsidePacket_ = true;
    // A smaller declared count wins over what would fit: if 10 fit and 8 are declared, 8 are read
    // and the rest is not treated as a cut packet.
    if (sizeKnown && data->totalDataPackets != 0 && data->totalDataPackets < packetCount_) {
        packetCount_ = data->totalDataPackets;
        endsInsidePacket_ = false;
    }
    if (packetCount_ == 0) {
        dataProblem_ = "the Data object holds no whole packet";
        // A first packet cut short is still read for what it holds.
        if (!endsInsidePacket_ || dataEnd <= firstPacketOffset_) dataEnd_ = DataEnd::Complete;
    }
    packetBuffer_.resize(packetSize_);
    // Indexes are looked for after the Data object, which needs a known end with bytes behind it.
    if (sizeKnown && dataEnd < fileSize_) readIndexes(dataEnd, options);
}

void FileReader::readIndexes(uint64_t position, const ReaderOptions& options) {
    std::vector<uint8_t> frameBytes(kObjectFrameSize);
    while (position < fileSize_ && readAt(position, frameBytes)) {
        ByteReader in(frameBytes);
        Guid id = in.guid();
        uint64_t size = in.u64();
        // A size below the frame's own could keep the walk from advancing, and one beyond the file
        // has no next object, so both end it.
        if (size < kObjectFrameSize || size > fileSize_ - position) return;
        // An index over the limit is stepped over, as is one that does not parse; neither stops
        // the walk.
        if (id == guids::kSimpleIndex && size <= options.maxIndexSize) {
            std::vector<uint8_t> body(static_cast<size_t>(size - kObjectFrameSize));
            if (!readAt(position + kObjectFrameSize, body)) return;
            if (auto index = SimpleIndex::parse(ByteReader(body))) simpleIndexes_.push_back(std::move(index).value());
        }
        position += size;
    }
}

// With first packet at 1000, size 1000 and a shift of 300, packet 5 is at 6300. The sum is signed
// because the shift can be negative.
uint64_t FileReader::offsetOf(uint64_t packetNumber) const {
    return static_cast<uint64_t>(static_cast<int64_t>(firstPacketOffset_ + packetNumber * packetSize_) + shift_);
}

Result<DataPacket> FileReader::readPacket(uint64_t packetNumber, std::vector<uint8_t>& buffer) {
    if (packetNumber >= packetCount_) return makeError("packet " + std::to_string(packetNumber) + " does not exist");
    buffer.resize(packetSize_);
    if (!readAt(offsetOf(packetNumber), buffer))
        return makeError("cannot read packet " + std::to_string(packetNumber));
    return parseDataPacket(buffer);
}

void FileReader::take(const DataPacket& packet, uint64_t number) {
    std::vector<MediaObject> completed;
    for (const auto& fragment : packet.fragments) {
        if (streamFilter_ && fragment.streamNumber != *streamFilter_) continue;
        // Cut and damaged packets reach this point without the namesKnownStreams() check, so
        // unknown streams are dropped here.
        if (!header_.stream(fragment.streamNumber)) continue;
        reassembler_.add(fragment, number, completed);
    }
    deliver(completed);
}

void FileReader::deliver(std::vector<MediaObject>& objects) {
    for (auto& object : objects) {
        // One flag per stream, indexed by the low 7 bits. The first object delivered after damage
        // takes the flag and clears it.
        bool& damaged = afterDamage_[object.streamNumber & 0x7F];
        object.afterDamage = damaged;
        damaged = false;
        pending_.push_back(std::move(object));
    }
}

bool FileReader::readCutPacket(uint64_t number) {
    // The file ends inside this packet: what it holds is delivered, as far as it goes, and so are
    // the objects it leaves unfinished.
    const uint64_t offset = offsetOf(number);
    // Bytes inserted before it moved the Data object's end with it.
    const uint64_t end = std::min(fileSize_, dataLimit_ + static_cast<uint64_t>(std::max<int64_t>(shift_, 0)));
    if (offset >= end) return false;
    // Reads what lies before the end: with 300 bytes left of a 1000-byte packet, 300 are read.
    std::vector<uint8_t> present(static_cast<size_t>(std::min<uint64_t>(end - offset, packetSize_)));
    if (!readAt(offset, present)) return false;
    std::string problem;
    DataPacket packet = parseCutPacket(present, packetBuffer_, packetSize_, problem);
    ++stats_.packetsRead;
    take(packet, number);
    std::vector<MediaObject> unfinished;
    // No more packets follow, so objects still waiting for fragments are handed over incomplete.
    reassembler_.takeUnfinished(unfinished);
    deliver(unfinished);
    return true;
}

// Handles one packet. True means reading may go on, even if nothing was queued; false means the
// end was reached with nothing more to deliver.
bool FileReader::pump() {
    if (dataEnd_ != DataEnd::NotReached) return false;
    if (nextPacket_ >= packetCount_) {
        // The increment means the cut packet is tried once, and just when reading stands directly
        // after the last whole packet.
        const bool cut = endsInsidePacket_ && nextPacket_ == packetCount_ && readCutPacket(nextPacket_++);
        dataEnd_ = endsInsidePacket_ ? DataEnd::Truncated : DataEnd::Complete;
        return cut;
    }
    uint64_t number = nextPacket_++;
    auto packet = readPacket(number, packetBuffer_);
    ++stats_.packetsRead;
    if (!packet && offsetOf(number) + packetSize_ >
                       std::min(fileSize_, dataLimit_ + static_cast<uint64_t>(std::max<int64_t>(shift_, 0)))) {
        // Moved past the end by bytes inserted before it.
        --stats_.packetsRead;
        readCutPacket(number);
        dataEnd_ = DataEnd::Truncated;
        return true;
    }
    // A packet can parse and still be wrong; naming a stream that the header lacks counts as
    // damage.
    if (packet && !namesKnownStreams(*packet)) packet = makeError("damaged data packet: names no stream of the header");
    if (!packet) {
        const uint64_t offset = offsetOf(number);
        ++stats_.damagedPackets;
        // Zero stands for no damage yet, which works because the header comes before the packets.
        if (stats_.firstDamageOffset == 0) stats_.firstDamageOffset = offset;
        stats_.lastProblem = "packet " + std::to_string(number) + " at byte " + std::to_string(offset) + ": " +
                             packet.error().message;
        if (onDamage_ == ReaderOptions::OnDamage::Stop) {
            reassembler_.abandonPartials();
            dataEnd_ = DataEnd::Damaged;
            return false;
        }
        // The payloads before the damage are read as they are. An object begun before it goes on
        // only if the packet found next continues it exactly; the reassembler drops it otherwise.
        std::string problem;
        take(parseSoundPayloads(packetBuffer_, problem), number);
        // Set after the payloads before the damage are delivered, so that this damage does not
        // mark them.
        afterDamage_.fill(true);
        if (!resynchronise(offset)) {
            dataEnd_ = DataEnd::Damaged;
            // True lets next() return what was just queued; the following call sees Damaged and
            // stops.
            return true;
        }
        return true;
    }
    take(*packet, number);
    return true;
}

bool FileReader::namesKnownStreams(const DataPacket& packet) const {
    for (const auto& fragment : packet.fragments)
        if (!header_.stream(fragment.streamNumber)) return false;
    return true;
}

// Stricter than reading in sequence: a packet without fragments is accepted there, but here it is
// too weak a sign that a packet starts at this byte.
bool FileReader::soundPacketAt(std::span<const uint8_t> bytes) const {
    auto packet = parseDataPacket(bytes);
    return packet && !packet->fragments.empty() && namesKnownStreams(*packet);
}

// Tries every byte after the damaged packet's start until a sound packet turns up, then sets
// nextPacket_ and shift_ so that offsetOf() leads to it. Returns false if the data ends first.
bool FileReader::resynchronise(uint64_t offset) {
    // The layout's end: the Data object's packets, shifted or not, lie before it.
    const uint64_t dataLimit =
        std::min<uint64_t>(fileSize_, std::max(dataLimit_, firstPacketOffset_ + (packetCount_ + 1) * packetSize_));
    // A window of several packets, slid over the data; every start in it is tried.
    const uint64_t windowPackets = std::max<uint64_t>(2, (256u << 10) / packetSize_);
    // For packets of 3200 bytes, 262144 / 3200 gives 81 packets of starting points per window;
    // very large packets still get 2.
    std::vector<uint8_t> window;
    uint64_t from = offset + 1;
    while (from + packetSize_ <= dataLimit) {
        // Two packets more than the starts tried, so that a candidate and its follower lie in the
        // same window.
        const uint64_t length = std::min<uint64_t>(dataLimit - from, (windowPackets + 2) * packetSize_);
        window.resize(static_cast<size_t>(length));
        if (!readAt(from, window)) return false;
        const uint64_t starts = length - packetSize_ + 1;
        const uint64_t tried = std::min<uint64_t>(starts, windowPackets * packetSize_);
        for (uint64_t i = 0; i < tried; ++i) {
            std::span<const uint8_t> candidate(window.data() + i, packetSize_);
            if (!soundPacketAt(candidate)) continue;
            const uint64_t at = from + i;
            // The packet after it must be sound too, unless the data ends first.
            if (at + 2 * packetSize_ <= dataLimit) {
                std::span<const uint8_t> following;
                std::vector<uint8_t> next;
                if (i + 2 * packetSize_ <= length) {
                    following = std::span<const uint8_t>(window.data() + i + packetSize_, packetSize_);
                } else {
                    next.resize(packetSize_);
                    if (!readAt(at + packetSize_, next)) continue;
                    following = next;
                }
                if (!soundPacketAt(following)) continue;
            }
            // Number the packet found as the layout's packet nearest to it.
            const uint64_t relative = at - firstPacketOffset_;
            // Adding half a packet rounds to the nearest: with size 1000, a distance of 5300 gives
            // packet 5 and 5600 gives 6.
            uint64_t number = (relative + packetSize_ / 2) / packetSize_;
            // Does not go back before the damaged packet, though that number may be used again, at
            // its new place.
            if (number + 1 < nextPacket_) number = nextPacket_ - 1;
            if (number >= packetCount_) {
                // Found beyond the layout's last packet: read it as the last.
                number = packetCount_ - 1;
                if (number + 1 < nextPacket_) return false;
            }
            // With first packet at 1000 and size 1000, a find at 6300 is packet 5, whose layout
            // place is 6000, so the shift becomes 300.
            shift_ = static_cast<int64_t>(at) - static_cast<int64_t>(firstPacketOffset_ + number * packetSize_);
            nextPacket_ = number;
            ++stats_.resynchronisations;
            stats_.skippedBytes += at - offset;
            return true;
        }
        // The next window begins at the first start not yet tried, so none is missed between
        // windows.
        from += tried;
    }
    return false;
}

std::optional<MediaObject> FileReader::next() {
    // A packet may complete no object, so pumping goes on until something is queued or the data
    // ends.
    while (pending_.empty())
        if (!pump()) return std::nullopt;
    MediaObject object = std::move(pending_.front());
    pending_.pop_front();
    return object;
}

// Accepts whole packets, not the cut one after them. Queued objects, partial objects and damage
// marks belong to the old position and are dropped; the read statistics are kept. Resetting
// dataEnd_ lets reading resume after an end or damage.
Status FileReader::seekToPacket(uint64_t packetNumber) {
    if (packetNumber >= packetCount_)
        return makeError("cannot seek to packet " + std::to_string(packetNumber) + " of " +
                         std::to_string(packetCount_));
    nextPacket_ = packetNumber;
    // Goes back to the layout's own positions, as a shift found elsewhere in the file need not
    // hold at the target.
    shift_ = 0;
    afterDamage_.fill(false);
    pending_.clear();
    reassembler_.reset();
    dataEnd_ = DataEnd::NotReached;
    return Done{};
}

// The drop counts are kept by the reassembler, so they are filled into a copy on request.
ReadStats FileReader::stats() const {
    ReadStats s = stats_;
    s.droppedFragments = reassembler_.droppedFragments();
    s.droppedObjects = reassembler_.droppedObjects();
    return s;
}

}  // namespace zem::asf
