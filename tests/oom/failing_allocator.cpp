#include "failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "ole/ole.h"

namespace zem::oom {
namespace {

thread_local bool armed = false;
thread_local bool failed = false;
thread_local size_t remaining = 0;
thread_local size_t counted = 0;

// True when this allocation is the one to fail.
bool FailThisOne() {
    if (!armed) return false;
    ++counted;
    if (failed || --remaining != 0) return false;
    failed = true;
    // ZEM_OOM_TRACE=1 shows where the failed allocation was made, to find a method that hides it.
    if (std::getenv("ZEM_OOM_TRACE")) {
        void* frames[32];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 32), STDERR_FILENO);
    }
    return true;
}

template <class F>
F Next(const char* name) {
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    return reinterpret_cast<F>(symbol);
}

}  // namespace

void Arm(size_t nth) {
    remaining = nth;
    counted = 0;
    failed = false;
    armed = nth > 0;
}

bool Disarm() {
    armed = false;
    return failed;
}

size_t Counted() { return counted; }

}  // namespace zem::oom

// Replacement allocation functions: the whole process, the component module and
// the runtime loaded by name included, allocates through these.
void* operator new(std::size_t size) {
    if (zem::oom::FailThisOne()) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (zem::oom::FailThisOne()) return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// The platform library's makers of BSTRs and arrays, taken ahead of it by the
// executable, fail as an exhausted heap would make them fail.
extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
    static const auto next = zem::oom::Next<BSTR (*)(const OLECHAR*)>("SysAllocString");
    return zem::oom::FailThisOne() ? nullptr : next(text);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    static const auto next = zem::oom::Next<BSTR (*)(const OLECHAR*, UINT)>("SysAllocStringLen");
    return zem::oom::FailThisOne() ? nullptr : next(text, length);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    static const auto next = zem::oom::Next<BSTR (*)(const char*, UINT)>("SysAllocStringByteLen");
    return zem::oom::FailThisOne() ? nullptr : next(bytes, length);
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds) {
    static const auto next = zem::oom::Next<SAFEARRAY* (*)(VARTYPE, UINT, SAFEARRAYBOUND*)>("SafeArrayCreate");
    return zem::oom::FailThisOne() ? nullptr : next(type, dims, bounds);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower, ULONG count) {
    static const auto next = zem::oom::Next<SAFEARRAY* (*)(VARTYPE, LONG, ULONG)>("SafeArrayCreateVector");
    return zem::oom::FailThisOne() ? nullptr : next(type, lower, count);
}

SAFEARRAY* ZemSafeArrayCreateVectorToFill(VARTYPE type, LONG lower, ULONG count) {
    static const auto next = zem::oom::Next<SAFEARRAY* (*)(VARTYPE, LONG, ULONG)>("ZemSafeArrayCreateVectorToFill");
    return zem::oom::FailThisOne() ? nullptr : next(type, lower, count);
}

}  // extern "C"
