// The identifier of an interface type. Interfaces declared here carry it as
// their `iid` member; on Windows the system's interfaces carry none, and the
// rows below (and ZEM_INTERFACE_ID for other system interfaces) name their
// published identifiers instead.
#pragma once

#include "ole/unknwn.h"

namespace zem::atl {

template <class I>
struct InterfaceIdOf {
    static constexpr const IID& value = I::iid;
};

template <class I>
constexpr const IID& IidOf() noexcept {
    return InterfaceIdOf<I>::value;
}

}  // namespace zem::atl

#define ZEM_INTERFACE_ID(I, IID_NAME)                   \
    template <>                                          \
    struct zem::atl::InterfaceIdOf<I> {                  \
        static constexpr const IID& value = IID_NAME;    \
    }

#ifdef _WIN32
ZEM_INTERFACE_ID(IUnknown, IID_IUnknown);
ZEM_INTERFACE_ID(IClassFactory, IID_IClassFactory);
ZEM_INTERFACE_ID(IDispatch, IID_IDispatch);
ZEM_INTERFACE_ID(IErrorInfo, IID_IErrorInfo);
ZEM_INTERFACE_ID(ICreateErrorInfo, IID_ICreateErrorInfo);
ZEM_INTERFACE_ID(ISupportErrorInfo, IID_ISupportErrorInfo);
ZEM_INTERFACE_ID(IObjectWithSite, IID_IObjectWithSite);
ZEM_INTERFACE_ID(IConnectionPointContainer, IID_IConnectionPointContainer);
ZEM_INTERFACE_ID(IConnectionPoint, IID_IConnectionPoint);
ZEM_INTERFACE_ID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
ZEM_INTERFACE_ID(IEnumConnections, IID_IEnumConnections);
ZEM_INTERFACE_ID(ITypeInfo, IID_ITypeInfo);
ZEM_INTERFACE_ID(ITypeLib, IID_ITypeLib);
ZEM_INTERFACE_ID(IStream, IID_IStream);
#endif
