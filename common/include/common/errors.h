// The component's own failure codes and their messages, and ReportError, which fills the calling
// thread's automation error object and hands back the code.
#pragma once

#include "ole/ole.h"

namespace zem {

constexpr HRESULT ZEM_E_UNEXPECTED = ZEM_HR(0x80040300);
constexpr HRESULT ZEM_E_BUSY = ZEM_HR(0x80040301);
constexpr HRESULT ZEM_E_FILE_ACCESS = ZEM_HR(0x80040303);
constexpr HRESULT ZEM_E_FILE_FORMAT = ZEM_HR(0x80040304);
constexpr HRESULT ZEM_E_INVALID_OPERATION = ZEM_HR(0x80040307);
constexpr HRESULT ZEM_E_NOT_INSTALLED = ZEM_HR(0x80040309);
constexpr HRESULT ZEM_E_CODEC = ZEM_HR(0x80040502);

inline constexpr const OLECHAR kMsgUnexpected[] = OLESTR("Unexpected error.");
inline constexpr const OLECHAR kMsgBusy[] = OLESTR("Busy error.");
inline constexpr const OLECHAR kMsgFileAccess[] = OLESTR("File access error.");
inline constexpr const OLECHAR kMsgFileFormat[] = OLESTR("File format error.");
inline constexpr const OLECHAR kMsgInvalidOperation[] = OLESTR("Invalid operation.");
inline constexpr const OLECHAR kMsgNotInstalled[] = OLESTR("Control not installed.");
inline constexpr const OLECHAR kMsgCodec[] = OLESTR("ACM audio codec is not installed.");

// The message that belongs to one of the codes above (nullptr for any other code).
const OLECHAR* MessageForCode(HRESULT code);

// Reports `code` with `message` for the class `clsid` on its main interface `iid`. Never fails:
// a step that cannot be done is skipped, and the code is returned (a zero code as DISP_E_EXCEPTION).
HRESULT ReportError(REFCLSID clsid, const OLECHAR* message, REFIID iid, HRESULT code);

// Reports one of the codes above with its own message.
inline HRESULT ReportError(REFCLSID clsid, REFIID iid, HRESULT code) {
    return ReportError(clsid, MessageForCode(code), iid, code);
}

}  // namespace zem
