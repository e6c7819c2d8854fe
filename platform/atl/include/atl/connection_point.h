// Connection points: a class that raises events derives from
//     IConnectionPointContainerImpl<CThing, ConnectionPointImpl<CThing, &DIID_Events>, ...>
// and from each ConnectionPointImpl it names, and lists IConnectionPointContainer
// in its interface table. A connection point is part of its owner: it shares
// the owner's reference count but answers QueryInterface for itself.
//
// Sinks sit in a list of slots that grows as needed; the cookie of a sink is
// its slot position counted from 1, and a slot emptied by Unadvise is reused
// by the next Advise.
#pragma once

#include <new>
#include <span>
#include <vector>

#include "atl/module.h"
#include "ole/api.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

namespace detail {

// A snapshot enumerator over items that hold a reference each.
template <class Enum, class Item, const IID* EnumIid>
class SnapshotEnumerator final : public Enum, private ModuleLockHolder {
public:
    using Copy = void (*)(const Item& from, Item& to);  // adds the reference of the copy
    using Drop = void (*)(Item& item);

    SnapshotEnumerator(std::vector<Item> items, Copy copy, Drop drop)
        : items_(std::move(items)), copy_(copy), drop_(drop) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, *EnumIid)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<Enum*>(this);
        return S_OK;
    } ZEM_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override try {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        for (; given < count && position_ < items_.size(); ++given, ++position_) copy_(items_[position_], out[given]);
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override try {
        const size_t left = items_.size() - position_;
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Reset() override try {
        position_ = 0;
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Clone(Enum** out) override try {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<Item> copies;
        try {
            copies.resize(items_.size());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < items_.size(); ++i) copy_(items_[i], copies[i]);
        auto* clone = new (std::nothrow) SnapshotEnumerator(std::move(copies), copy_, drop_);
        if (!clone) return E_OUTOFMEMORY;  // `copies` was moved only on success
        clone->position_ = position_;
        *out = clone;
        return S_OK;
    } ZEM_CATCH_RETURN()

private:
    ~SnapshotEnumerator() {
        for (Item& item : items_) drop_(item);
    }

    std::vector<Item> items_;
    Copy copy_;
    Drop drop_;
    size_t position_ = 0;
    ULONG refs_ = 1;
};

}  // namespace detail

template <class Owner, const IID* EventIid>
class ConnectionPointImpl {
public:
    static constexpr const IID& EventInterface() noexcept { return *EventIid; }

    IConnectionPoint* AsConnectionPoint() noexcept { return &point_; }

    // The sink at slot `position`, or null (an empty slot or past the end).
    IUnknown* SinkAt(size_t position) const noexcept { return position < sinks_.size() ? sinks_[position] : nullptr; }
    size_t SlotCount() const noexcept { return sinks_.size(); }

    // Calls method `id` on every connected sink through IDispatch::Invoke. Slots
    // are read as the call reaches them, so a sink that unadvises meanwhile is
    // skipped and one that connects meanwhile waits for the next event; a
    // failing sink does not stop the others. The last sink's answer is returned.
    HRESULT FireToEachSink(DISPID id, DISPPARAMS* params) {
        HRESULT result = S_OK;
        const size_t count = sinks_.size();
        for (size_t i = 0; i < count; ++i) {
            IUnknown* sink = SinkAt(i);
            if (!sink) continue;
            sink->AddRef();
            VARIANT ignored;
            VariantInit(&ignored);
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            result = static_cast<IDispatch*>(sink)->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                           params ? params : &none, &ignored, nullptr, nullptr);
            VariantClear(&ignored);
            sink->Release();
        }
        return result;
    }

protected:
    ConnectionPointImpl() = default;
    ConnectionPointImpl(const ConnectionPointImpl&) = delete;
    ConnectionPointImpl& operator=(const ConnectionPointImpl&) = delete;
    ~ConnectionPointImpl() {
        for (IUnknown*& sink : sinks_) {
            if (IUnknown* held = sink) {
                sink = nullptr;
                held->Release();
            }
        }
    }

private:
    // The connection point is an object of its own for QueryInterface but
    // lives and dies with its owner, whose reference count it shares. It is a
    // member rather than a base so that the owner's IUnknown does not take
    // over its QueryInterface.
    class Point final : public IConnectionPoint {
    public:
        explicit Point(ConnectionPointImpl* impl) noexcept : impl_(impl) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
            AddRef();
            *ppv = static_cast<IConnectionPoint*>(this);
            return S_OK;
        } ZEM_CATCH_RETURN()
        ULONG STDMETHODCALLTYPE AddRef() noexcept override { return Container()->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() noexcept override { return Container()->Release(); }

        HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* piid) override try {
            if (!piid) return E_POINTER;
            *piid = *EventIid;
            return S_OK;
        } ZEM_CATCH_RETURN()

        HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override try {
            if (!container) return E_POINTER;
            IConnectionPointContainer* owner = Container();
            owner->AddRef();
            *container = owner;
            return S_OK;
        } ZEM_CATCH_RETURN()

        HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override try {
            if (!cookie) return E_POINTER;
            *cookie = 0;
            if (!sink) return E_POINTER;
            void* events = nullptr;
            if (FAILED(sink->QueryInterface(*EventIid, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
            auto* held = static_cast<IUnknown*>(events);
            std::vector<IUnknown*>& sinks = impl_->sinks_;
            size_t position = 0;
            while (position < sinks.size() && sinks[position]) ++position;
            if (position == sinks.size()) {
                try {
                    sinks.push_back(nullptr);
                } catch (const std::bad_alloc&) {
                    held->Release();
                    return CONNECT_E_ADVISELIMIT;
                }
            }
            sinks[position] = held;
            *cookie = static_cast<DWORD>(position + 1);
            return S_OK;
        } ZEM_CATCH_RETURN()

        HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override try {
            std::vector<IUnknown*>& sinks = impl_->sinks_;
            if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
            IUnknown* sink = sinks[cookie - 1];
            sinks[cookie - 1] = nullptr;  // emptied before the release, which may call back
            sink->Release();
            return S_OK;
        } ZEM_CATCH_RETURN()

        HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override try {
            if (!connections) return E_POINTER;
            *connections = nullptr;
            std::vector<CONNECTDATA> items;
            const std::vector<IUnknown*>& sinks = impl_->sinks_;
            try {
                for (size_t i = 0; i < sinks.size(); ++i) {
                    if (sinks[i]) items.push_back({sinks[i], static_cast<DWORD>(i + 1)});
                }
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            for (CONNECTDATA& item : items) item.pUnk->AddRef();
            auto* enumerator = new (std::nothrow) Connections(std::move(items), &CopyConnection, &DropConnection);
            if (!enumerator) {
                for (CONNECTDATA& item : items) item.pUnk->Release();
                return E_OUTOFMEMORY;
            }
            *connections = enumerator;
            return S_OK;
        } ZEM_CATCH_RETURN()

    private:
        IConnectionPointContainer* Container() const noexcept {
            return static_cast<IConnectionPointContainer*>(static_cast<Owner*>(impl_));
        }

        ConnectionPointImpl* impl_;
    };

    using Connections = detail::SnapshotEnumerator<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>;
    static void CopyConnection(const CONNECTDATA& from, CONNECTDATA& to) {
        to = from;
        if (to.pUnk) to.pUnk->AddRef();
    }
    static void DropConnection(CONNECTDATA& item) {
        if (item.pUnk) item.pUnk->Release();
    }

    std::vector<IUnknown*> sinks_;  // the event interface of each sink, one reference each
    Point point_{this};
};

template <class Owner, class... Points>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override try {
        if (!point) return E_POINTER;
        *point = nullptr;
        Owner* owner = static_cast<Owner*>(this);
        ((IsEqualIID(riid, Points::EventInterface()) && !*point
              ? (void)(*point = static_cast<Points*>(owner)->AsConnectionPoint())
              : (void)0),
         ...);
        if (!*point) return CONNECT_E_NOCONNECTION;
        (*point)->AddRef();
        return S_OK;
    } ZEM_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override try {
        if (!points) return E_POINTER;
        *points = nullptr;
        Owner* owner = static_cast<Owner*>(this);
        std::vector<IConnectionPoint*> items;
        try {
            (items.push_back(static_cast<Points*>(owner)->AsConnectionPoint()), ...);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (IConnectionPoint* item : items) item->AddRef();
        auto* enumerator = new (std::nothrow) PointsEnum(std::move(items), &CopyPoint, &DropPoint);
        if (!enumerator) {
            for (IConnectionPoint* item : items) item->Release();
            return E_OUTOFMEMORY;
        }
        *points = enumerator;
        return S_OK;
    } ZEM_CATCH_RETURN()

private:
    using PointsEnum =
        detail::SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>;
    static void CopyPoint(IConnectionPoint* const& from, IConnectionPoint*& to) {
        to = from;
        if (to) to->AddRef();
    }
    static void DropPoint(IConnectionPoint*& item) {
        if (item) item->Release();
    }
};

}  // namespace zem::atl
