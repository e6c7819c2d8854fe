/*
 * Folds repeated metadata objects of a header into the first object of their type. The merge runs
 * once per type: it scans header.objects, hands a copy of each later object to the matching fold
 * overload, and erases the original once its values are taken. Text fields take the later
 * non-empty value, while lists gain the entries they lack. A list fold that returns false leaves
 * both objects in the header as they were.
 */
#include "zem/asf/duplicate_objects.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "zem/asf/header.h"

namespace zem::asf {
namespace {

// The descriptor count is written as 16 bits and a script command's typeIndex is a uint16_t, so a
// longer list could not be stored.
constexpr size_t kMaxEntries = 0xFFFF;

// The last non-empty text wins; an empty field in the copy leaves the earlier text standing. This
// overload has no way to refuse.
void fold(ContentDescription& into, ContentDescription& copy) {
    for (size_t i = 0; i < ContentDescription::kFieldCount; ++i)
        if (!copy.text(ContentDescription::Field(i)).empty()) into.fields[i] = std::move(copy.fields[i]);
}

bool fold(ExtendedContentDescription& into, ExtendedContentDescription& copy) {
    auto same = [](const ExtendedContentDescription::Descriptor& a, const ExtendedContentDescription::Descriptor& b) {
        return a.name == b.name && a.type == b.type && a.value == b.value;
    };
    // New entries wait here until the total is checked, so a refusal leaves the target list
    // unchanged. Searching this list as well drops repeats within the copy itself.
    std::vector<ExtendedContentDescription::Descriptor> added;
    for (auto& descriptor : copy.descriptors) {
        const bool known = std::any_of(into.descriptors.begin(), into.descriptors.end(),
                                       [&](const auto& d) { return same(d, descriptor); }) ||
                           std::any_of(added.begin(), added.end(), [&](const auto& d) { return same(d, descriptor); });
        if (!known) added.push_back(std::move(descriptor));
    }
    if (into.descriptors.size() + added.size() > kMaxEntries) return false;
    std::move(added.begin(), added.end(), std::back_inserter(into.descriptors));
    return true;
}

bool fold(MarkerList& into, MarkerList& copy) {
    std::vector<MarkerList::Marker> added;
    for (auto& marker : copy.markers) {
        auto same = [&](const MarkerList::Marker& m) {
            return m.presentationTime == marker.presentationTime && m.description == marker.description;
        };
        if (std::none_of(into.markers.begin(), into.markers.end(), same) && std::none_of(added.begin(), added.end(), same))
            added.push_back(std::move(marker));
    }
    if (into.markers.size() + added.size() > kMaxEntries) return false;
    std::move(added.begin(), added.end(), std::back_inserter(into.markers));
    // The stable sort keeps markers of equal time in their order, those already in the target
    // before those from the copy.
    std::stable_sort(into.markers.begin(), into.markers.end(),
                     [](const auto& a, const auto& b) { return a.presentationTime < b.presentationTime; });
    return true;
}

bool fold(ScriptCommandList& into, ScriptCommandList& copy) {
    // Types and commands are both added while looping, so the work is done on a duplicate that
    // replaces the target at the end. An early return then changes nothing in it.
    ScriptCommandList joined = into;
    std::unordered_map<std::u16string, uint16_t> typeIndex;
    // Runs from the back so that the lowest index wins when a type name is repeated: for two equal
    // names at 0 and 1, the entry is set to 1 and then to 0.
    for (size_t i = joined.types.size(); i-- > 0;) typeIndex[joined.types[i]] = uint16_t(i);
    auto same = [](const ScriptCommandList& list, const ScriptCommandList::Command& c, uint16_t type) {
        return std::any_of(list.commands.begin(), list.commands.end(), [&](const auto& other) {
            return other.presentationTimeMs == c.presentationTimeMs && other.typeIndex == type && other.name == c.name;
        });
    };
    for (auto& command : copy.commands) {
        if (command.typeIndex >= copy.types.size()) return false;  // a command whose type is not there: not ours to fold
        const std::u16string& type = copy.types[command.typeIndex];
        auto found = typeIndex.find(type);
        if (found == typeIndex.end()) {
            if (joined.types.size() >= kMaxEntries) return false;
            joined.types.push_back(type);
            if (!copy.typeTerminated(command.typeIndex)) {
                // The flags may be fewer than the types, so the gap is filled with false first. If
                // the new type is the third, the list is brought to 2 entries and the true lands
                // at index 2.
                joined.unterminatedTypes.resize(joined.types.size() - 1, false);
                joined.unterminatedTypes.push_back(true);
            }
            found = typeIndex.emplace(type, uint16_t(joined.types.size() - 1)).first;
        }
        if (same(joined, command, found->second)) continue;
        if (joined.commands.size() >= kMaxEntries) return false;
        // The index pointed into the copy's type list and must now point into the joined one: a
        // type at 0 in the copy may sit at 2 here.
        command.typeIndex = found->second;
        joined.commands.push_back(std::move(command));
    }
    std::stable_sort(joined.commands.begin(), joined.commands.end(),
                     [](const auto& a, const auto& b) { return a.presentationTimeMs < b.presentationTimeMs; });
    into = std::move(joined);
    return true;
}

template <class T>
size_t foldCopies(Header& header) {
    size_t folded = 0;
    // Folding moves a copy's values, so each copy is folded or left whole.
    for (bool again = true; again;) {
        again = false;
        // Found afresh on each pass, because erasing from the container can invalidate pointers
        // and iterators into it. Each new pass follows an erase, so the loop ends.
        T* first = nullptr;
        for (auto it = header.objects.begin(); it != header.objects.end(); ++it) {
            T* object = std::get_if<T>(&*it);
            if (!object) continue;
            if (!first) {
                first = object;
                continue;
            }
            T copy = *object;
            bool taken = true;
            if constexpr (std::is_same_v<T, ContentDescription>) fold(*first, copy);
            else taken = fold(*first, copy);
            // A refused copy stays in the header, and the scan goes on to later copies that may
            // still fit.
            if (!taken) continue;
            header.objects.erase(it);
            ++folded;
            again = true;
            break;
        }
    }
    return folded;
}

}  // namespace

// True does not promise that a merge will remove something, since a list fold can refuse.
bool holdsDuplicateObjects(const Header& header) {
    size_t descriptions = 0, extended = 0, markers = 0, scripts = 0;
    for (const auto& object : header.objects) {
        descriptions += std::holds_alternative<ContentDescription>(object);
        extended += std::holds_alternative<ExtendedContentDescription>(object);
        markers += std::holds_alternative<MarkerList>(object);
        scripts += std::holds_alternative<ScriptCommandList>(object);
    }
    return descriptions > 1 || extended > 1 || markers > 1 || scripts > 1;
}

// Returns how many objects were removed. The order of the four calls does not matter, as each
// touches objects of its own type.
size_t mergeDuplicateObjects(Header& header) {
    return foldCopies<ContentDescription>(header) + foldCopies<ExtendedContentDescription>(header) +
           foldCopies<MarkerList>(header) + foldCopies<ScriptCommandList>(header);
}

}  // namespace zem::asf
