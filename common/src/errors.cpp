/*
 * Looks up the fixed text for a failure code and publishes the failure as the thread's COM error
 * object. ReportError fills the object through ICreateErrorInfo, then hands its IErrorInfo side to
 * SetErrorInfo. The caller gets a failure code back even when no error object could be made.
 */
#include "common/errors.h"

namespace zem {

namespace {

struct CodeMessage {
    HRESULT code;
    const OLECHAR* message;
};

constexpr CodeMessage kMessages[] = {
    {ZEM_E_UNEXPECTED, kMsgUnexpected},
    {ZEM_E_BUSY, kMsgBusy},
    {ZEM_E_FILE_ACCESS, kMsgFileAccess},
    {ZEM_E_FILE_FORMAT, kMsgFileFormat},
    {ZEM_E_INVALID_OPERATION, kMsgInvalidOperation},
    {ZEM_E_NOT_INSTALLED, kMsgNotInstalled},
    {ZEM_E_CODEC, kMsgCodec},
};

}  // namespace

const OLECHAR* MessageForCode(HRESULT code) {
    for (const auto& entry : kMessages)
        if (entry.code == code) return entry.message;
    return nullptr;
}

HRESULT ReportError(REFCLSID clsid, const OLECHAR* message, REFIID iid, HRESULT code) {
    ICreateErrorInfo* creator = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&creator)) && creator) {
        creator->SetGUID(iid);
        LPOLESTR progId = nullptr;
        // A class with no registered ProgID is still reported, just without a source.
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
            creator->SetSource(progId);
            CoTaskMemFree(progId);
        }
        creator->SetDescription(const_cast<LPOLESTR>(message));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
            SetErrorInfo(0, info);
            info->Release();
        }
        creator->Release();
    }
    // Zero is S_OK, which a caller would take for success.
    return code != 0 ? code : DISP_E_EXCEPTION;
}

}  // namespace zem
