// Language List object (inside the Header Extension): the languages that
// language indices of attributes and streams refer to.
#pragma once

#include <string>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class LanguageList {
public:
    static Result<LanguageList> parse(ByteReader body);
    void render(ByteWriter& out) const;

    // RFC 1766 tags such as u"en-us", without terminator; rendered with one.
    std::vector<std::u16string> languages;
};

}  // namespace zem::asf
