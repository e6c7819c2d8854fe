#include "registry/tree.h"

#include "registry/utf.h"

namespace zem::ole::reg {

Key::~Key() {
    // Children are let go iteratively, so that a deep tree cannot exhaust the stack, and without
    // allocating (a destructor must not fail when memory runs out): their map nodes move, as they
    // are, into one pending list, and each key goes once its own children have moved there.
    std::multimap<std::u16string, std::unique_ptr<Key>> pending;
    pending.merge(subkeys);
    while (!pending.empty()) {
        auto node = pending.extract(pending.begin());
        pending.merge(node.mapped()->subkeys);
    }
}

Key* Key::Child(std::u16string_view childName) const {
    auto it = subkeys.find(utf::Fold(childName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::ChildOrNew(std::u16string_view childName, bool* created) {
    std::u16string folded = utf::Fold(childName);
    auto it = subkeys.find(folded);
    const bool inserted = it == subkeys.end();
    // The key is made before it is entered: an allocation that fails leaves no empty entry behind.
    if (inserted) it = subkeys.emplace(std::move(folded), std::make_unique<Key>(std::u16string(childName))).first;
    if (created) *created = inserted;
    return it->second.get();
}

bool Key::RemoveChild(std::u16string_view childName) { return subkeys.erase(utf::Fold(childName)) != 0; }

const Value* Key::FindValue(std::u16string_view valueName) const {
    auto it = values.find(utf::Fold(valueName));
    return it == values.end() ? nullptr : &it->second;
}

bool Key::SetValue(std::u16string_view valueName, uint32_t type, std::vector<uint8_t> data) {
    std::u16string folded = utf::Fold(valueName);
    auto it = values.find(folded);
    if (it == values.end()) {
        // Made whole before it is entered, as a key is.
        values.emplace(std::move(folded), Value{std::u16string(valueName), type, std::move(data)});
        return true;
    }
    if (it->second.type == type && it->second.data == data) return false;
    it->second.type = type;
    it->second.data = std::move(data);
    return true;
}

bool Key::RemoveValue(std::u16string_view valueName) { return values.erase(utf::Fold(valueName)) != 0; }

bool Key::SameContent(const Key& other) const {
    std::vector<std::pair<const Key*, const Key*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name != b->name || a->values != b->values || a->subkeys.size() != b->subkeys.size()) return false;
        auto ia = a->subkeys.begin();
        auto ib = b->subkeys.begin();
        for (; ia != a->subkeys.end(); ++ia, ++ib) {
            if (ia->first != ib->first) return false;
            pending.emplace_back(ia->second.get(), ib->second.get());
        }
    }
    return true;
}

std::unique_ptr<Key> Key::Clone() const {
    auto copy = std::make_unique<Key>(name);
    copy->values = values;
    // Iterative, as the destructor, so that a deep tree cannot exhaust the stack.
    std::vector<std::pair<const Key*, Key*>> pending{{this, copy.get()}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& [folded, child] : from->subkeys) {
            auto& made = to->subkeys.emplace_hint(to->subkeys.end(), folded, std::make_unique<Key>(child->name))->second;
            made->values = child->values;
            pending.emplace_back(child.get(), made.get());
        }
    }
    return copy;
}

bool IsValidKeyName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxKeyNameLength) return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'\r' || c == u'\n' || c == 0) return false;
    return true;
}

bool IsValidValueName(std::u16string_view name) {
    if (name.size() > kMaxValueNameLength) return false;
    for (char16_t c : name)
        if (c == u'\r' || c == u'\n' || c == 0) return false;
    return true;
}

bool SplitPath(std::u16string_view text, Path& parts) {
    parts.clear();
    if (text.empty()) return true;
    if (text.back() == u'\\') text.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = text.find(u'\\', start);
        std::u16string_view part = text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
        if (!IsValidKeyName(part)) return false;
        parts.emplace_back(part);
        if (parts.size() > kMaxKeyDepth) return false;
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

Key* Find(Key& root, const Path& path) {
    Key* key = &root;
    for (const auto& part : path) {
        key = key->Child(part);
        if (!key) return nullptr;
    }
    return key;
}

const Key* Find(const Key& root, const Path& path) { return Find(const_cast<Key&>(root), path); }

}  // namespace zem::ole::reg
