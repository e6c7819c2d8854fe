// A failure a command cannot go on from: main prints it to standard error and
// exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

#include "ole/ole.h"

namespace zemwma {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "0x80040154", with the calling thread's error object description and the
// registry's own explanation when there are any.
std::string DescribeFailure(HRESULT hr);

// Throws HostError("<what>: <DescribeFailure(hr)>") when hr is a failure.
void ThrowIfFailed(HRESULT hr, const std::string& what);

}  // namespace zemwma
