/*
 * Collects a header and fixed-size data packets in memory, writes them in chunks to a replacement
 * file, and puts that file in the target's place at the end. The first OnHeader opens the file
 * through Begin, OnDataUnit appends packets and feeds the indexer, and OnEndWriting calls Finish
 * to add the index and overwrite both headers. A later OnHeader only swaps the header kept in
 * memory. The first error recorded in failure_ sticks and is what later calls return.
 */
#include "writer/file_sink.h"

#include <array>
#include <cerrno>

#include "module/rewrite_journal.h"
#include "module/sample_buffer.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/data_object.h"
#include "zem/asf/header.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

// Turns the errno of a file operation into the HRESULT a Windows caller expects. Codes without a
// case of their own become NS_E_FILE_WRITE.
HRESULT FromErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    // Not every platform defines EDQUOT, so the case is compiled only where it exists.
    case EDQUOT:
#endif
        return HRESULT_FROM_WIN32(112);  // ERROR_DISK_FULL
    case ENOENT:
    case ENOTDIR: return HRESULT_FROM_WIN32(3);   // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EROFS: return HRESULT_FROM_WIN32(5);     // ERROR_ACCESS_DENIED
    default: return NS_E_FILE_WRITE;
    }
}

}  // namespace

std::span<const InterfaceEntry> FileSink::InterfaceTable() {
    static const std::array<InterfaceEntry, 1> table{InterfaceOf<FileSink, IWMWriterSink>()};
    return table;
}

HRESULT FileSink::Create(std::filesystem::path target, IWMWriterSink** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        ComObject<FileSink>* object = nullptr;
        RETURN_IF_FAILED(CreateDirect(&object));
        ComPtr<IWMWriterSink> holder(object);
        // Only the path is kept here. The file is created at the first OnHeader, so a bad
        // directory shows up there and not in Create.
        object->target_ = std::move(target);
        *out = holder.Detach();
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

void FileSink::FinalRelease() {
    // Released before the end of writing: the file was never finished.
    if (fd_ != files::kNoFile) Abandon();
}

HRESULT FileSink::Fail(HRESULT hr) noexcept {
    // Only the first failure is kept, and it is returned in place of a later hr. A disk-full error
    // is therefore not hidden by what follows from it.
    if (SUCCEEDED(failure_)) failure_ = hr;
    return failure_;
}

void FileSink::Abandon() noexcept {
    // fd_ is only a copy of the descriptor file_ holds, so it is forgotten here, not closed. Later
    // calls then see that no file is open.
    fd_ = files::kNoFile;
    file_.discard();
}

HRESULT FileSink::OnHeader(INSSBuffer* header) try {
    if (!header) return E_POINTER;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    RETURN_IF_FAILED(header->GetBufferAndLength(&bytes, &length));
    std::vector<uint8_t> copy(bytes, bytes + length);
    // Begin stores header_ only after its checks, so a header it refused can be followed by
    // another. If creating the file failed, header_ is already set and the next call returns
    // failure_.
    if (fd_ == files::kNoFile && header_.empty()) return Begin(std::move(copy));
    RETURN_IF_FAILED(failure_);
    // The finished header replaces the first in place: it must not change size.
    if (copy.size() != headerSize_ || !zem::asf::Header::parse(copy)) return E_INVALIDARG;
    header_ = std::move(copy);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT FileSink::Begin(std::vector<uint8_t> header) {
    auto parsed = zem::asf::Header::parse(header);
    if (!parsed) return E_INVALIDARG;
    const auto& props = parsed->fileProperties();
    const auto* stream = parsed->firstAudioStream();
    // Finish computes the size of the data from one packet size, so minimum and maximum must agree
    // and not be zero. The indexer needs an audio stream to follow.
    if (props.maxPacketSize == 0 || props.minPacketSize != props.maxPacketSize || !stream) return E_INVALIDARG;
    fileId_ = props.fileId;
    packetSize_ = props.maxPacketSize;
    prerollMs_ = props.prerollMs;
    indexer_.emplace(stream->streamNumber(), prerollMs_);
    headerSize_ = header.size();
    header_ = std::move(header);

    replaced_ = ReplacementFile::resolveTarget(target_);
    // What an earlier writer of this name that was killed left behind goes first.
    removeStaleLeftovers(replaced_);
    if (int error = file_.create(replaced_)) return Fail(FromErrno(error));
    fd_ = file_.fd();
    written_ = 0;
    // The buffer is flushed on reaching kWriteChunk, so one packet beyond that is the most it
    // holds while packets are appended.
    pending_.reserve(kWriteChunk + packetSize_);
    zem::asf::ByteWriter start;
    start.bytes(header_);
    zem::asf::DataObjectHeader data;
    // The packet count is not known yet. This data header holds the place until Finish writes the
    // real one over it.
    data.fileId = fileId_;
    data.render(start);
    if (HRESULT hr = Append(start.data()); FAILED(hr)) {
        Abandon();
        return hr;
    }
    return S_OK;
}

HRESULT FileSink::IsRealTime(BOOL* realTime) try {
    if (!realTime) return E_POINTER;
    *realTime = FALSE;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT FileSink::AllocateDataUnit(DWORD size, INSSBuffer** unit) try {
    if (!unit) return E_POINTER;
    return SampleBuffer::CreateUnfilled(size, unit);
} ZEM_CATCH_RETURN()

HRESULT FileSink::OnDataUnit(INSSBuffer* unit) try {
    if (!unit) return E_POINTER;
    RETURN_IF_FAILED(failure_);
    if (fd_ == files::kNoFile) return NS_E_INVALID_REQUEST;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    RETURN_IF_FAILED(unit->GetBufferAndLength(&bytes, &length));
    // A packet of another length would shift everything behind it and make the data size in Finish
    // wrong.
    if (length != packetSize_) return E_INVALIDARG;
    std::span<const uint8_t> packet(bytes, length);
    // packets_ is still the number of packets before this one, so the first is indexed as 0.
    indexer_->addPacket(packets_, packet);
    RETURN_IF_FAILED(Append(packet));
    ++packets_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT FileSink::Append(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // The whole buffer goes out, not just one chunk: 260,000 bytes pending plus a packet of 4,000
    // makes 264,000, which is over 262,144, and all of it is written.
    if (pending_.size() >= kWriteChunk) return FlushBuffer();
    return S_OK;
}

HRESULT FileSink::FlushBuffer() {
    RETURN_IF_FAILED(WriteAt(written_, pending_));
    // written_ is the file offset of the next flush, so it moves only after the write succeeded.
    written_ += pending_.size();
    pending_.clear();
    return S_OK;
}

HRESULT FileSink::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (int error = files::writeFully(fd_, offset, bytes)) return Fail(FromErrno(error));
    return S_OK;
}

HRESULT FileSink::OnEndWriting() try {
    // After a failure this repeats the recorded error. Without one, writing never began or has
    // already ended.
    if (fd_ == files::kNoFile) return SUCCEEDED(failure_) ? NS_E_INVALID_REQUEST : failure_;
    HRESULT hr = failure_;
    if (SUCCEEDED(hr)) {
        // Caught here and not only by the outer handler, so that an exception in Finish also leads
        // to Abandon.
        try {
            hr = Finish();
        } catch (...) {
            hr = HResultFromCaughtException();
        }
    }
    if (FAILED(hr)) {
        Fail(hr);
        Abandon();
    }
    return hr;
} ZEM_CATCH_RETURN()

HRESULT FileSink::Finish() {
    // Packets still in memory must go out first; the index is placed right behind the last one.
    RETURN_IF_FAILED(FlushBuffer());

    auto header = zem::asf::Header::parse(header_);
    if (!header) return Fail(E_UNEXPECTED);
    auto* props = header->find<zem::asf::FileProperties>();
    // Covers the data object's own header and all packets: 100 packets of 1,000 bytes give kSize +
    // 100,000.
    const uint64_t dataSize = zem::asf::DataObjectHeader::kSize + packets_ * packetSize_;

    zem::asf::ByteWriter index;
    // The duration goes in without preroll because the indexer's finish adds it back. The index is
    // rendered before the header, since the file size includes it.
    indexer_->finish(fileId_, props->durationWithoutPreroll()).render(index);

    props->dataPacketsCount = packets_;
    props->fileSize = headerSize_ + dataSize + index.size();
    const std::vector<uint8_t> finished = header->render();
    // A header of another size would run into the data object or leave a gap before it.
    if (finished.size() != headerSize_) return Fail(E_UNEXPECTED);

    zem::asf::ByteWriter data;
    zem::asf::DataObjectHeader dataHeader;
    dataHeader.objectSize = dataSize;
    dataHeader.fileId = fileId_;
    dataHeader.totalDataPackets = packets_;
    dataHeader.render(data);

    RETURN_IF_FAILED(WriteAt(headerSize_ + dataSize, index.data()));
    RETURN_IF_FAILED(WriteAt(0, finished));
    RETURN_IF_FAILED(WriteAt(headerSize_, data.data()));
    // Errors the file system reports late (space taken at write-back) must still fail the file.
    if (int error = files::syncData(fd_)) return Fail(FromErrno(error));
    fd_ = files::kNoFile;
    // The rename comes after the sync, so the target's name is not given to data the file system
    // has yet to accept.
    int error = file_.replace(replaced_);
    if (!error) error = file_.closeFile();
    if (error) {
        file_.discard();
        return Fail(FromErrno(error));
    }
    return S_OK;
}

}  // namespace zem::wmf
