// A failure a command cannot go on from: main prints it to standard error and
// exits with status 1 (a failed job) or 2 (a command line that cannot run).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "ole/ole.h"

namespace zemwma {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument zemwma cannot work with, found before anything was changed.
class UsageError : public HostError {
public:
    using HostError::HostError;
};

// The media runtime's reason for the calling thread's latest refusal ("" with none, or with a
// runtime that keeps none).
std::string RuntimeReason();

// "0x80040154", with the calling thread's error object description and the
// registry's own explanation when there are any.
std::string DescribeFailure(HRESULT hr);

// Throws HostError("<what>: <DescribeFailure(hr)>") when hr is a failure.
void ThrowIfFailed(HRESULT hr, const std::string& what);
// The same for a fixed text, which becomes a string only on a failure: loops of small reads
// call this for every read.
inline void ThrowIfFailed(HRESULT hr, const char* what) {
    if (FAILED(hr)) ThrowIfFailed(hr, std::string(what));
}

// The same, with the reason the host can tell after the component's code and
// message: "<what>: <DescribeFailure(hr)>: <why()>". `why` runs only on a failure,
// after the error object has been taken.
void ThrowIfFailed(HRESULT hr, const std::string& what, const std::function<std::string()>& why);

}  // namespace zemwma
