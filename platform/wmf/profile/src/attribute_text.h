// Strict readers for the attribute values of PRX text: plain decimal numbers,
// 0/1 flags, hex byte strings. No signs where none belong, no spaces, no
// silent wrap-around.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::profile::detail {

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max);
std::optional<int64_t> parseSigned(std::string_view text, int64_t min, int64_t max);
std::optional<bool> parseFlag(std::string_view text);
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text);

std::string toHex(const std::vector<uint8_t>& bytes);

}  // namespace zem::profile::detail
