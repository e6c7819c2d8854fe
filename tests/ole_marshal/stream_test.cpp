// Streams over global memory and the checks on marshal data read from them.
#include <vector>

#include "crossing.h"

namespace zem::marshal_test {
namespace {

TEST(Stream, WritesReadsSeeksAndReportsItsSize) {
    IStream* stream = nullptr;
    // A null handle lets the stream allocate its own block, and TRUE has the last Release free it.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    const char text[] = "marshalled";
    ULONG done = 0;
    ASSERT_EQ(stream->Write(text, sizeof text, &done), S_OK);
    EXPECT_EQ(done, sizeof text);
    ULARGE_INTEGER position{};
    LARGE_INTEGER move{};
    // The text is 11 bytes with its terminating zero. Four back from the end is position 7, and
    // the read from there returns 'l', 'e', 'd' and that zero, which is why tail compares as a
    // string.
    move.QuadPart = -4;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, sizeof text - 4);
    char tail[8] = {};
    ASSERT_EQ(stream->Read(tail, sizeof tail, &done), S_OK);
    EXPECT_EQ(done, 4u);  // a short read at the end is no failure
    EXPECT_STREQ(tail, "led");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, sizeof text);
    // One byte before the start is refused, so an offset from STREAM_SEEK_SET must not be
    // negative.
    move.QuadPart = -1;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    IStream* copy = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &copy), S_OK);
    // A clone shares the bytes but has its own position, which starts where the source stood. That
    // is the end here, so without this rewind CopyTo would find nothing to copy.
    move.QuadPart = 0;
    clone->Seek(move, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER all{}, read{}, written{};
    // The largest possible count means "up to the end": 11 bytes are copied, not the number asked
    // for.
    all.QuadPart = ~0ull;
    ASSERT_EQ(clone->CopyTo(copy, all, &read, &written), S_OK);
    EXPECT_EQ(written.QuadPart, sizeof text);
    clone->Release();
    copy->Release();
    stream->Release();
}

TEST(Stream, OverAGivenBlockTheBlockStaysTheCallers) {
    // The block starts with no bytes at all and is moveable, so the three-byte write has to grow
    // it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(block, nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    HGLOBAL found = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &found), S_OK);
    EXPECT_EQ(found, block);
    stream->Release();
    // The stream is gone by now. Reading the size and bytes from the block shows that FALSE kept
    // Release from freeing it.
    EXPECT_EQ(GlobalSize(block), 3u);
    auto* bytes = static_cast<const char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    // The address of a local variable is no handle from GlobalAlloc.
    int other = 0;
    EXPECT_EQ(CreateStreamOnHGlobal(&other, FALSE, &stream), E_INVALIDARG);
}

class MarshalData : public Registered {};

TEST_F(MarshalData, DamagedOrShortDataIsRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        HRESULT expected;
    };
    // Twelve bytes run out while reading, which is a read fault. Forty are enough to be examined,
    // so there the content itself is refused.
    const std::vector<Case> cases = {
        {"empty", {}, STG_E_READFAULT},
        {"short", std::vector<uint8_t>(12, 0x5A), STG_E_READFAULT},
        {"not marshal data", std::vector<uint8_t>(40, 0x11), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        if (!c.bytes.empty()) stream->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        // Starting from a non-null value proves that the failing call clears the pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoUnmarshalInterface(stream, IID_ICrossing, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        // The failed call may have moved the position, so rewinding gives both functions the same
        // bytes.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(CoReleaseMarshalData(stream), c.expected);
        stream->Release();
    }
}

TEST_F(MarshalData, ReleasedDataLetsTheObjectGoAndCannotBeUsedAfter) {
    CCrossing* raw = nullptr;
    ComPtr<ICrossing> object = NewCrossing(&raw);
    // Release returns the count left after it, so this pair reads the reference count without
    // changing it.
    auto count = [&] {
        object->AddRef();
        return object->Release();
    };
    const ULONG alone = count();
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream, IID_ICrossing, object.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL), S_OK);
    EXPECT_GT(count(), alone);  // the marshal data keeps the object
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
    EXPECT_EQ(count(), alone);
    // The bytes are still in the stream and still well formed. What is gone is the object's
    // registration behind them, hence "disconnected" and not a read fault.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    void* out = nullptr;
    EXPECT_EQ(CoUnmarshalInterface(stream, IID_ICrossing, &out), RPC_E_DISCONNECTED);
    stream->Release();
    // Unmarshalled on the thread that marshalled it: the object itself.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object.get(), &stream), S_OK);
    ICrossing* same = nullptr;
    // This call releases the stream as well, so no Release of it follows.
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICrossing, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, object.get());
    same->Release();
    // Marshalling needs an apartment.
    OnThread(COINIT_MULTITHREADED, [] {});
    // A bare thread that never calls CoInitializeEx has no apartment. It reports through its exit
    // code: 0 for the expected error, 1 for anything else.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            IStream* s = nullptr;
            return CoMarshalInterThreadInterfaceInStream(IID_ICrossing, static_cast<ICrossing*>(raw), &s) ==
                           CO_E_NOTINITIALIZED
                       ? 0
                       : 1;
        },
        object.get(), 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Starting at 1 makes the test fail if the exit code cannot be fetched.
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
}

}  // namespace
}  // namespace zem::marshal_test
