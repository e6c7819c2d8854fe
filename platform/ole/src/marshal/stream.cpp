// Global memory blocks and the stream over one (CreateStreamOnHGlobal), the carrier of
// marshalled interfaces.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ole/api.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace {

// A memory block: GMEM_FIXED hands out the data pointer itself, GMEM_MOVEABLE a handle to this.
struct Block {
    std::vector<uint8_t> bytes;
    UINT flags = 0;
    // Raised by each GlobalLock and lowered by GlobalUnlock, which stops at zero.
    unsigned locks = 0;
};

// Guards the table, every block's bytes and lock count, and the streams' positions. The mutex is
// not recursive, so code holding it must not call GlobalAlloc, GlobalFree or a stream method that
// takes it again. It is never destroyed, so it can still be used while the process shuts down.
std::mutex& BlockLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Every block, owned here from GlobalAlloc to GlobalFree, found by its handle.
std::unordered_map<Block*, std::unique_ptr<Block>>& Blocks() {
    static auto* blocks = new std::unordered_map<Block*, std::unique_ptr<Block>>;
    return *blocks;
}

// Call with BlockLock() held. The handle is only compared with the table's keys and not
// dereferenced, so null or a foreign pointer simply gives null.
Block* BlockOf(HGLOBAL handle) {
    auto* block = static_cast<Block*>(handle);
    return Blocks().count(block) ? block : nullptr;
}

// Asked for by GetHGlobalFromStream: only the streams made here answer it.
constexpr IID kHGlobalStreamSelf{0x7A3E51C0, 0x94B2, 0x4C1D, {0x8E, 0x20, 0x5B, 0x61, 0x0D, 0x3F, 0x92, 0x17}};

class HGlobalStream final : public IStream {
public:
    // The count starts at one, so whoever creates the stream already holds its first reference.
    HGlobalStream(Block* block, bool deleteOnRelease) : block_(block), deleteOnRelease_(deleteOnRelease) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
            AddRef();
            *ppv = static_cast<IStream*>(this);
            return S_OK;
        }
        if (IsEqualIID(riid, kHGlobalStreamSelf)) {
            // The pointer handed out is the class itself, because GetHGlobalFromStream receives it
            // as an HGlobalStream; that caller's ComPtr gives this reference back.
            AddRef();
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    } ZEM_OLE_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // Kept in a local because no member may be read once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) {
            // Comes before the delete, since block_ is a member, and without BlockLock(), which
            // GlobalFree takes itself.
            if (deleteOnRelease_) GlobalFree(block_);
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override try {
        if (!data && size) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(BlockLock());
        const auto& bytes = block_->bytes;
        // Seek and SetSize can leave the position past the end, where a plain unsigned subtraction
        // would wrap round. With 10 bytes and position 12 this gives 0; with position 7 it gives
        // 3, so a read of 8 returns 3 bytes.
        const size_t available = position_ < bytes.size() ? bytes.size() - position_ : 0;
        const ULONG count = static_cast<ULONG>(std::min<size_t>(size, available));
        if (count) std::memcpy(data, bytes.data() + position_, count);
        position_ += count;
        if (read) *read = count;
        // A short or empty read also succeeds; only the count tells the caller that the end was
        // reached.
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override try {
        if (!data && size) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(BlockLock());
        auto& bytes = block_->bytes;
        try {
            // The block grows only when the write passes its end: 10 bytes, position 8 and 4 more
            // make 12. After a seek to 15, writing 2 makes 17, with bytes 10 to 14 zero.
            if (position_ + size > bytes.size()) bytes.resize(position_ + size);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        // The data pointer is fetched after the resize, which may have moved the storage.
        if (size) std::memcpy(bytes.data() + position_, data, size);
        // Reached only when the resize succeeded, so a failed write leaves the position where it
        // was.
        position_ += size;
        if (written) *written = size;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override try {
        std::lock_guard lock(BlockLock());
        int64_t base;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
            case STREAM_SEEK_END: base = static_cast<int64_t>(block_->bytes.size()); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        // The move is signed: from the end of 100 bytes, -4 gives 96. A target past the end is
        // accepted and does not grow the block by itself.
        const int64_t target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<size_t>(target);
        if (position) position->QuadPart = position_;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override try {
        std::lock_guard lock(BlockLock());
        try {
            // Added bytes are zero. The position stays put, even when the block shrinks below it.
            block_->bytes.resize(size.QuadPart);
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override try {
        if (!target) return STG_E_INVALIDPOINTER;
        // The bytes are copied out under the lock and written after it is released: the target may
        // be a stream of this same kind, whose Write would wait for ever on the lock held here.
        std::vector<uint8_t> chunk;
        {
            std::lock_guard lock(BlockLock());
            const auto& bytes = block_->bytes;
            const size_t available = position_ < bytes.size() ? bytes.size() - position_ : 0;
            // A huge size means the rest of the stream: with 100 bytes and position 40, it comes
            // down to 60.
            const size_t count = std::min<ULONGLONG>(size.QuadPart, available);
            chunk.assign(bytes.begin() + static_cast<ptrdiff_t>(position_),
                         bytes.begin() + static_cast<ptrdiff_t>(position_ + count));
            position_ += count;
        }
        // Starts at zero so that a target failing without setting it counts as having written
        // nothing.
        ULONG done = 0;
        const HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &done);
        // Read and written are reported apart, as this stream has advanced by the whole chunk even
        // if the target took less.
        if (read) read->QuadPart = chunk.size();
        if (written) written->QuadPart = done;
        return hr;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Commit(DWORD) noexcept override { return S_OK; }
    // Writes reach the block at once, so there is nothing held back to discard.
    HRESULT STDMETHODCALLTYPE Revert() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override try {
        return STG_E_INVALIDFUNCTION;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override try {
        return STG_E_INVALIDFUNCTION;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override try {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(BlockLock());
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        // The name stays null whatever the flag asks, so the caller has none to free.
        stat->cbSize.QuadPart = block_->bytes.size();
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override try {
        if (!copy) return STG_E_INVALIDPOINTER;
        // The clone shares the block; the block stays with this stream's owner.
        auto* clone = new HGlobalStream(block_, false);
        // The clone starts at the same place; afterwards each position moves alone while the bytes
        // stay common.
        clone->position_ = position_;
        *copy = clone;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    Block* block() const noexcept { return block_; }

private:
    std::atomic<ULONG> refs_{1};
    Block* block_;
    bool deleteOnRelease_;
    size_t position_ = 0;  // under BlockLock()
};

}  // namespace

ZEM_OLE_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes) try {
    auto block = std::make_unique<Block>();
    block->bytes.resize(bytes);
    block->flags = flags;
    // Taken before the move below empties the pointer. The block's address, which is the handle,
    // does not change when ownership passes to the table.
    Block* handle = block.get();
    std::lock_guard lock(BlockLock());
    Blocks().emplace(handle, std::move(block));
    return handle;
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API HGLOBAL GlobalFree(HGLOBAL memory) try {
    // Null counts as freed, because failure is reported by returning the handle.
    if (!memory) return nullptr;
    std::lock_guard lock(BlockLock());
    Block* block = BlockOf(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    Blocks().erase(block);
    return nullptr;
} ZEM_OLE_CATCH_LAST_ERROR(memory)

ZEM_OLE_API LPVOID GlobalLock(HGLOBAL memory) try {
    std::lock_guard lock(BlockLock());
    Block* block = BlockOf(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->bytes.data();
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API BOOL GlobalUnlock(HGLOBAL memory) try {
    std::lock_guard lock(BlockLock());
    Block* block = BlockOf(memory);
    if (!block || block->locks == 0) return FALSE;
    // TRUE means still locked: after two locks, the first unlock gives TRUE and the second FALSE.
    return --block->locks ? TRUE : FALSE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API size_t GlobalSize(HGLOBAL memory) try {
    std::lock_guard lock(BlockLock());
    Block* block = BlockOf(memory);
    // Zero stands for an unknown handle as well as an empty block. The size follows what streams
    // write.
    return block ? block->bytes.size() : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream) try {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    // Set only for a block allocated here, so the cleanup below cannot free the caller's memory.
    HGLOBAL made = nullptr;
    if (!memory) {
        memory = made = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!memory) return E_OUTOFMEMORY;
    } else {
        // Held for the check alone; the other branch goes without it because GlobalAlloc locks for
        // itself.
        std::lock_guard lock(BlockLock());
        if (!BlockOf(memory)) return E_INVALIDARG;
    }
    try {
        *stream = new HGlobalStream(static_cast<Block*>(memory), deleteOnRelease != FALSE);
    } catch (...) {
        // Memory made here for a stream that could not be made goes with it.
        if (made) GlobalFree(made);
        throw;
    }
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory) try {
    if (!stream || !memory) return E_INVALIDARG;
    zem::ole::ComPtr<HGlobalStream> own;
    if (FAILED(stream->QueryInterface(kHGlobalStreamSelf, own.put_void()))) return E_INVALIDARG;
    *memory = own->block();
    // The handle is lent: ownership of the block does not change, and only the temporary stream
    // reference is released here.
    return S_OK;
} ZEM_OLE_CATCH_RETURN()
