/*
 * Puts a description, a source name and an interface id on the calling thread's COM error object,
 * and returns the given code even if that fails or throws, so callers can return its result
 * directly.
 */
#include "host_error_info.h"

#include "atl/atl.h"

namespace zem::hostkit {

HRESULT ReportHostError(REFIID iid, HRESULT code, const std::string& description) {
    zem::atl::ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return code;
    try {
        zem::atl::Bstr text(description);
        zem::atl::Bstr source(OLESTR("ZemHostKit.AudioFormatWMA"));
        create->SetGUID(iid);
        create->SetDescription(text.get());
        create->SetSource(source.get());
        zem::atl::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) SetErrorInfo(0, info.get());
    } catch (...) {
    }
    return code;
}

}  // namespace zem::hostkit
