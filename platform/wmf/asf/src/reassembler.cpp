#include "zem/asf/reassembler.h"

#include <algorithm>

namespace zem::asf {
namespace {
// Reserve no more than this up front: the size comes from the file, the bytes
// have to arrive before they are kept.
constexpr uint32_t kMaxUpfrontReserve = 1u << 20;
}

// Counts a loss only if an object was under way, so calling it on an idle stream is harmless.
void Reassembler::drop(Partial& partial) {
    if (partial.active) ++droppedObjects_;
    partial.active = false;
    partial.object.bytes.clear();
}

void Reassembler::add(const PayloadFragment& fragment, uint64_t packetNumber, std::vector<MediaObject>& out) {
    Partial& partial = partial_[fragment.streamNumber & 0x7F];
    uint32_t size = fragment.mediaObjectSize;
    // The offset is checked before it is subtracted, so the difference cannot wrap. For size 100
    // and offset 80, up to 20 bytes are accepted.
    bool fits = size > 0 && size <= maxObjectSize_ && fragment.offset < size &&
                fragment.data.size() <= size - fragment.offset;
    if (!fits) {
        ++droppedFragments_;
        return;
    }
    if (fragment.offset == 0) {
        partial.resynchronising = false;
        // A new start means the previous object, if unfinished, will not be completed.
        drop(partial);
        MediaObject object;
        object.streamNumber = fragment.streamNumber;
        object.objectNumber = fragment.mediaObjectNumber;
        object.presentationTimeMs = fragment.presentationTimeMs;
        object.keyframe = fragment.keyframe;
        object.packetNumber = packetNumber;
        if (fragment.data.size() == size) {
            object.bytes.assign(fragment.data.begin(), fragment.data.end());
            out.push_back(std::move(object));
            return;
        }
        object.bytes.reserve(std::min(size, kMaxUpfrontReserve));
        object.bytes.assign(fragment.data.begin(), fragment.data.end());
        partial.object = std::move(object);
        partial.size = size;
        partial.active = true;
        return;
    }
    // Fragments must arrive in order: with 40 bytes held, only offset 40 continues. A mismatch
    // leaves the partial object as it is, so the right fragment can still follow.
    bool continues = partial.active && partial.object.objectNumber == fragment.mediaObjectNumber &&
                     partial.size == size && partial.object.bytes.size() == fragment.offset;
    if (!continues) {
        // The tail of an object whose start lies before a seek is not a loss.
        if (!partial.active && partial.resynchronising) return;
        ++droppedFragments_;
        return;
    }
    partial.object.bytes.insert(partial.object.bytes.end(), fragment.data.begin(), fragment.data.end());
    if (partial.object.bytes.size() == size) {
        out.push_back(std::move(partial.object));
        partial.object = MediaObject{};
        partial.active = false;
    }
}

// Discards partial objects without counting them as dropped, unlike abandonPartials.
void Reassembler::reset() {
    for (auto& partial : partial_) {
        partial.active = false;
        partial.object = MediaObject{};
        partial.resynchronising = true;
    }
}

void Reassembler::takeUnfinished(std::vector<MediaObject>& out) {
    for (auto& partial : partial_) {
        if (!partial.active) continue;
        out.push_back(std::move(partial.object));
        partial.object = MediaObject{};
        partial.active = false;
    }
}

void Reassembler::abandonPartials() {
    for (auto& partial : partial_) drop(partial);
}

}  // namespace zem::asf
