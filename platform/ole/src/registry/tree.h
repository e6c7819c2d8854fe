// The in-memory form of HKEY_CLASSES_ROOT: a tree of keys holding typed values.
// Children and values are kept in case-folded order, which is also the order
// in which they are enumerated and written, so that equal content always gives
// equal files whatever order it was written in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zem::ole::reg {

// Windows limits, kept so that every key the API can make can be written and read back.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;

struct Value {
    std::u16string name;  // empty: the key's default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

struct Key {
    std::u16string name;  // as first written
    std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name
    std::map<std::u16string, Value> values;                  // by folded name

    Key() = default;
    explicit Key(std::u16string keyName) : name(std::move(keyName)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    Key* Child(std::u16string_view childName) const;
    // The child of that name, made (with this spelling) if missing.
    Key* ChildOrNew(std::u16string_view childName, bool* created = nullptr);
    bool RemoveChild(std::u16string_view childName);

    const Value* FindValue(std::u16string_view valueName) const;
    // False when the value was there already with this type and data.
    bool SetValue(std::u16string_view valueName, uint32_t type, std::vector<uint8_t> data);
    bool RemoveValue(std::u16string_view valueName);

    bool SameContent(const Key& other) const;
    // A deep copy: names, values and every subkey.
    std::unique_ptr<Key> Clone() const;
};

using Path = std::vector<std::u16string>;

// Splits "A\B\C" into its parts. A single trailing backslash is allowed; an empty
// part, a part longer than a key name may be, or a line break in a name is not.
bool SplitPath(std::u16string_view text, Path& parts);

// True when `name` can be written to and read back from the file.
bool IsValidKeyName(std::u16string_view name);
bool IsValidValueName(std::u16string_view name);

Key* Find(Key& root, const Path& path);
const Key* Find(const Key& root, const Path& path);

}  // namespace zem::ole::reg
