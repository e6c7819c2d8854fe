// Content Description object: the five classic texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class ContentDescription {
public:
    enum Field : size_t { Title, Author, Copyright, Description, Rating, kFieldCount };

    // The attribute names under which the fields are known ("Title", "Author", ...).
    static std::u16string_view fieldName(Field field);

    static Result<ContentDescription> parse(ByteReader body);
    void render(ByteWriter& out) const;

    // The text of a field without its terminator.
    std::u16string text(Field field) const;
    // Stores text with a NUL terminator; an empty text stores nothing. False,
    // and nothing changed, for a text beyond the 16-bit size of a field.
    bool setText(Field field, std::u16string_view text);

    // Each field's bytes exactly as stored (UTF-16LE, normally NUL-terminated).
    std::array<std::vector<uint8_t>, kFieldCount> fields;
};

}  // namespace zem::asf
