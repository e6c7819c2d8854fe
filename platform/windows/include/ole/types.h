// The system's COM, OLE Automation and Win32 declarations, for the Windows build:
// what platform/ole's headers give the component on Linux, the system gives
// here. Only the few names of our own that the component uses are added.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <ocidl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define ZEM_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))

static_assert(sizeof(LONG) == 4 && sizeof(OLECHAR) == 2, "automation long is 32 bits, OLECHAR 16 bits");

#include "ole/ole_string.h"
