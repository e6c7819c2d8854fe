/*
 * Text conversions that let UTF-8 host code call UTF-16 system functions.
 */
#pragma once

#include <string>
#include <string_view>

#include "ole/ole.h"

namespace zemwma {

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
std::string GuidText(REFGUID guid);

}  // namespace zemwma
