// The module object: state shared by every apartment of the process that uses
// this module — the interlocked lock count, the object map and the cache of
// class objects. Each shared object (or program) that includes this header gets
// its own module, so two servers loaded together never share a lock count.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "atl/hresult_propagation.h"
#include "ole/unknwn.h"

#ifdef _WIN32
#define ZEM_ATL_MODULE_LOCAL  // a DLL exports only what its .def names
#else
#define ZEM_ATL_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

namespace zem::atl {

// One row of the object map.
struct ObjectMapEntry {
    CLSID clsid;
    // Makes a new class object; the reference it returns becomes the cache's.
    HRESULT (*createClassObject)(REFIID riid, void** ppv) = nullptr;
    // Makes an instance: aggregated when `outer` is given, plain otherwise.
    HRESULT (*createInstance)(IUnknown* outer, REFIID riid, void** ppv) = nullptr;
    // Writes (true) or removes (false) the class's registry rows; empty when
    // the class has none.
    std::function<HRESULT(bool registering)> updateRegistry;
};

class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() { Term(); }

    // Sets the module up with its object map, in registration order.
    HRESULT Init(std::vector<ObjectMapEntry> map, HMODULE handle = nullptr) {
        std::lock_guard guard(classObjectLock_);
        if (initialized_) return E_UNEXPECTED;
        slots_.clear();
        slots_.reserve(map.size());
        for (ObjectMapEntry& entry : map) slots_.push_back(std::make_unique<Slot>(std::move(entry)));
        handle_ = handle;
        initialized_.store(true, std::memory_order_release);
        return S_OK;
    }

    // Releases the cached class objects and forgets the map (process detach).
    void Term() noexcept {
        std::vector<std::unique_ptr<Slot>> slots;
        {
            std::lock_guard guard(classObjectLock_);
            initialized_.store(false, std::memory_order_release);
            slots.swap(slots_);
            handle_ = nullptr;
        }
        // Outside the lock: a class object's destructor may come back to the module.
        for (auto& slot : slots) {
            if (IUnknown* cached = slot->classObject.exchange(nullptr)) cached->Release();
        }
    }

    bool IsInitialized() const noexcept { return initialized_.load(std::memory_order_acquire); }
    HMODULE Handle() const noexcept { return handle_; }

    LONG Lock() noexcept { return lockCount_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    LONG Unlock() noexcept { return lockCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    LONG LockCount() const noexcept { return lockCount_.load(std::memory_order_acquire); }

    // What DllCanUnloadNow answers.
    HRESULT CanUnloadNow() const noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

    // What DllGetClassObject answers: the one class object of the class,
    // queried for `riid`.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
        if (!IsInitialized()) return E_UNEXPECTED;
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        Slot* slot = Find(clsid);
        if (!slot || !slot->entry.createClassObject) return CLASS_E_CLASSNOTAVAILABLE;
        IUnknown* classObject = slot->classObject.load(std::memory_order_acquire);
        if (!classObject) {
            std::lock_guard guard(classObjectLock_);
            classObject = slot->classObject.load(std::memory_order_acquire);
            if (!classObject) {
                void* made = nullptr;
                const HRESULT hr = slot->entry.createClassObject(IID_IUnknown, &made);
                RETURN_IF_FAILED(hr);
                if (!made) return CLASS_E_CLASSNOTAVAILABLE;
                classObject = static_cast<IUnknown*>(made);
                slot->classObject.store(classObject, std::memory_order_release);
            }
        }
        const HRESULT hr = classObject->QueryInterface(riid, ppv);
        if (SUCCEEDED(hr) && !*ppv) return CLASS_E_CLASSNOTAVAILABLE;
        return hr;
    }

    // Runs every class's registry hook in map order; stops at the first failure.
    HRESULT UpdateClassRegistry(bool registering) const {
        for (const auto& slot : slots_) {
            if (!slot->entry.updateRegistry) continue;
            const HRESULT hr = slot->entry.updateRegistry(registering);
            RETURN_IF_FAILED(hr);
        }
        return S_OK;
    }

    size_t ClassCount() const noexcept { return slots_.size(); }
    const ObjectMapEntry& Entry(size_t index) const { return slots_.at(index)->entry; }

private:
    struct Slot {
        explicit Slot(ObjectMapEntry e) : entry(std::move(e)) {}
        ObjectMapEntry entry;
        std::atomic<IUnknown*> classObject{nullptr};
    };

    Slot* Find(REFCLSID clsid) const noexcept {
        for (const auto& slot : slots_) {
            if (IsEqualCLSID(slot->entry.clsid, clsid)) return slot.get();
        }
        return nullptr;
    }

    std::atomic<LONG> lockCount_{0};
    std::atomic<bool> initialized_{false};
    std::mutex classObjectLock_;
    std::vector<std::unique_ptr<Slot>> slots_;
    HMODULE handle_ = nullptr;
};

// This binary's module. Hidden visibility keeps it private to the shared object
// that includes it, even when several servers are loaded into one process. It
// is never destroyed: objects a host still holds at exit must find it alive;
// teardown is Term(), run by the binary's unload hook. It lives in the binary's
// own static storage rather than on the heap, so that a binary that is really
// unloaded leaves nothing behind once Term() has given the map back.
ZEM_ATL_MODULE_LOCAL inline Module& ThisModule() {
    alignas(Module) static unsigned char storage[sizeof(Module)];
    static Module* const module = new (storage) Module;
    return *module;
}

// Holds one module lock for as long as it lives.
class ModuleLockHolder {
public:
    ModuleLockHolder() noexcept { ThisModule().Lock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
    ~ModuleLockHolder() { ThisModule().Unlock(); }
};

}  // namespace zem::atl
