// The registry editor's export format, version 5: UTF-16LE with a byte order
// mark, CRLF line ends, one "[HKEY_CLASSES_ROOT\...]" section per key followed
// by its values. Reading also takes UTF-8 with or without a byte order mark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/tree.h"

namespace zem::ole::reg {

struct ParseError {
    size_t line = 0;  // 1-based
    std::string what;
};

// Shared by the reader and the writer of the format.
namespace syntax {

inline constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
inline constexpr std::u16string_view kRootName = u"HKEY_CLASSES_ROOT";
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// UTF-16LE bytes of `s`, with a terminating NUL when `terminate`.
std::vector<uint8_t> Utf16Bytes(std::u16string_view s, bool terminate);

}  // namespace syntax

// Files larger than this are refused rather than read.
constexpr size_t kMaxFileSize = 64u << 20;

// Returns the tree, or null with `error` filled. An empty input is an empty registry.
std::unique_ptr<Key> ParseRegFile(const uint8_t* data, size_t size, ParseError& error);

// The same tree always renders to the same bytes.
std::vector<uint8_t> RenderRegFile(const Key& root);

}  // namespace zem::ole::reg
