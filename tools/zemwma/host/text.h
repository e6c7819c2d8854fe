/*
 * Conversions between UTF-8 and COM's UTF-16 strings, and GUIDs as text.
 */
#pragma once

#include <string>
#include <string_view>

#include "ole/ole.h"

namespace zemwma {

std::string Utf8(OleStringView text);
OleString Utf16(std::string_view text);
std::string GuidText(REFGUID guid);

}  // namespace zemwma
