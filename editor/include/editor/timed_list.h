// An ordered list of timed entries with a current position counted from 1
// (0 while the list is empty), as the editor keeps its markers and scripts.
// An insert goes before the first entry with a later time and becomes the
// current one; the current entry's time may be changed without moving it, so
// the list is not always in time order. An entry has a `time` and may keep
// the runtime time it was read with in `storedTime`, which a new time drops.
#pragma once

#include <algorithm>
#include <vector>

#include "ole/ole.h"

namespace zem::editor {

template <class Entry>
class TimedList {
public:
    LONG Count() const noexcept { return static_cast<LONG>(entries_.size()); }
    LONG Current() const noexcept { return current_; }
    const std::vector<Entry>& Entries() const noexcept { return entries_; }

    // Throws std::bad_alloc and leaves the list unchanged when it cannot grow.
    void Insert(Entry entry) {
        auto later = [&](const Entry& e) { return e.time > entry.time; };
        // In time order the first later entry can be found by halving; otherwise it is looked for from the start.
        auto at = inTimeOrder_ ? std::upper_bound(entries_.begin(), entries_.end(), entry,
                                                  [](const Entry& a, const Entry& b) { return a.time < b.time; })
                               : std::find_if(entries_.begin(), entries_.end(), later);
        const auto position = at - entries_.begin();
        entries_.insert(at, std::move(entry));
        current_ = static_cast<LONG>(position + 1);
    }

    void DeleteCurrent() noexcept {
        if (entries_.empty()) return;
        entries_.erase(entries_.begin() + (current_ - 1));
        if (current_ > Count()) current_ = Count();
        if (entries_.empty()) inTimeOrder_ = true;
    }

    void SetCurrent(LONG number) noexcept {
        if (entries_.empty()) return;
        current_ = std::clamp<LONG>(number, 1, Count());
    }

    // Null while the list is empty.
    Entry* CurrentEntry() noexcept { return entries_.empty() ? nullptr : &entries_[current_ - 1]; }
    const Entry* CurrentEntry() const noexcept { return entries_.empty() ? nullptr : &entries_[current_ - 1]; }

    void SetCurrentTime(LONG time) noexcept {
        Entry* entry = CurrentEntry();
        if (!entry) return;
        entry->time = time;
        entry->storedTime.reset();
        const size_t i = static_cast<size_t>(current_ - 1);
        if ((i > 0 && entries_[i - 1].time > time) || (i + 1 < entries_.size() && time > entries_[i + 1].time))
            inTimeOrder_ = false;
    }

    void Clear() noexcept {
        entries_.clear();
        current_ = 0;
        inTimeOrder_ = true;
    }

private:
    std::vector<Entry> entries_;
    LONG current_ = 0;
    bool inTimeOrder_ = true;
};

}  // namespace zem::editor
