#include "zem/asf/file_reader.h"

#include <system_error>

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

bool FileReader::readAt(uint64_t offset, std::span<uint8_t> into) {
    if (offset > fileSize_ || into.size() > fileSize_ - offset) return false;
    if (offset != streamAt_) {
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
    }
    file_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    const bool whole = file_ && static_cast<size_t>(file_.gcount()) == into.size();
    streamAt_ = whole ? offset + into.size() : kNowhere;
    return whole;
}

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
    if (*size > reader.fileSize_)
        return makeError("header of " + std::to_string(*size) + " bytes is longer than the file");
    if (*size > options.maxHeaderSize)
        return makeError("header of " + std::to_string(*size) + " bytes exceeds the limit of " +
                         std::to_string(options.maxHeaderSize));
    std::vector<uint8_t> headerBytes(static_cast<size_t>(*size));
    if (!reader.readAt(0, headerBytes)) return makeError("cannot read the header");
    auto header = Header::parse(headerBytes);
    if (!header) return header.error();
    reader.header_ = std::move(header).value();
    reader.headerSize_ = *size;
    reader.locateData(options);
    return reader;
}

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
    if (props.minPacketSize != props.maxPacketSize || props.maxPacketSize == 0 ||
        props.maxPacketSize > options.maxPacketSize) {
        dataProblem_ = "unusable packet size " + std::to_string(props.minPacketSize) + "/" +
                       std::to_string(props.maxPacketSize);
        dataEnd_ = DataEnd::NoData;
        return;
    }
    packetSize_ = props.maxPacketSize;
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
    uint64_t span = dataEnd - firstPacketOffset_;
    packetCount_ = span / packetSize_;
    if (span % packetSize_ != 0) endsInsidePacket_ = true;
    if (sizeKnown && data->totalDataPackets != 0 && data->totalDataPackets < packetCount_) {
        packetCount_ = data->totalDataPackets;
        endsInsidePacket_ = false;
    }
    if (packetCount_ == 0) {
        dataProblem_ = "the Data object holds no whole packet";
        dataEnd_ = endsInsidePacket_ ? DataEnd::Truncated : DataEnd::Complete;
    }
    packetBuffer_.resize(packetSize_);
    if (sizeKnown && dataEnd < fileSize_) readIndexes(dataEnd, options);
}

void FileReader::readIndexes(uint64_t position, const ReaderOptions& options) {
    std::vector<uint8_t> frameBytes(kObjectFrameSize);
    while (position < fileSize_ && readAt(position, frameBytes)) {
        ByteReader in(frameBytes);
        Guid id = in.guid();
        uint64_t size = in.u64();
        if (size < kObjectFrameSize || size > fileSize_ - position) return;
        if (id == guids::kSimpleIndex && size <= options.maxIndexSize) {
            std::vector<uint8_t> body(static_cast<size_t>(size - kObjectFrameSize));
            if (!readAt(position + kObjectFrameSize, body)) return;
            if (auto index = SimpleIndex::parse(ByteReader(body))) simpleIndexes_.push_back(std::move(index).value());
        }
        position += size;
    }
}

Result<DataPacket> FileReader::readPacket(uint64_t packetNumber, std::vector<uint8_t>& buffer) {
    if (packetNumber >= packetCount_) return makeError("packet " + std::to_string(packetNumber) + " does not exist");
    buffer.resize(packetSize_);
    if (!readAt(firstPacketOffset_ + packetNumber * packetSize_, buffer))
        return makeError("cannot read packet " + std::to_string(packetNumber));
    return parseDataPacket(buffer);
}

bool FileReader::pump() {
    if (dataEnd_ != DataEnd::NotReached) return false;
    if (nextPacket_ >= packetCount_) {
        dataEnd_ = endsInsidePacket_ ? DataEnd::Truncated : DataEnd::Complete;
        return false;
    }
    uint64_t number = nextPacket_++;
    auto packet = readPacket(number, packetBuffer_);
    ++stats_.packetsRead;
    if (!packet) {
        ++stats_.damagedPackets;
        stats_.lastProblem = "packet " + std::to_string(number) + ": " + packet.error().message;
        reassembler_.abandonPartials();
        if (onDamage_ == ReaderOptions::OnDamage::Stop) {
            dataEnd_ = DataEnd::Damaged;
            return false;
        }
        return true;
    }
    std::vector<MediaObject> completed;
    for (const auto& fragment : packet->fragments) {
        if (streamFilter_ && fragment.streamNumber != *streamFilter_) continue;
        reassembler_.add(fragment, number, completed);
    }
    for (auto& object : completed) pending_.push_back(std::move(object));
    return true;
}

std::optional<MediaObject> FileReader::next() {
    while (pending_.empty())
        if (!pump()) return std::nullopt;
    MediaObject object = std::move(pending_.front());
    pending_.pop_front();
    return object;
}

Status FileReader::seekToPacket(uint64_t packetNumber) {
    if (packetNumber >= packetCount_)
        return makeError("cannot seek to packet " + std::to_string(packetNumber) + " of " +
                         std::to_string(packetCount_));
    nextPacket_ = packetNumber;
    pending_.clear();
    reassembler_.reset();
    dataEnd_ = DataEnd::NotReached;
    return Done{};
}

ReadStats FileReader::stats() const {
    ReadStats s = stats_;
    s.droppedFragments = reassembler_.droppedFragments();
    s.droppedObjects = reassembler_.droppedObjects();
    return s;
}

}  // namespace zem::asf
