// The standard interfaces are the system's (unknwn.h, oaidl.h, ocidl.h).
#pragma once

#include "ole/types.h"

#define ZEM_DEFINE_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr IID name{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
