// The timer thread's way into the service: each member is the service's own while it lives.
#include "broadcast/audio_broadcast_service_wma3.h"

namespace zem::broadcast {

std::span<const atl::InterfaceEntry> CTimerTarget::InterfaceTable() {
    static constexpr atl::InterfaceEntry table[] = {
        atl::InterfaceOf<CTimerTarget, IAudioBroadcastServiceWMA3>(),
        atl::InterfaceOf<CTimerTarget, IDispatch, IAudioBroadcastServiceWMA3>(),
    };
    return table;
}

// Each member passes the call on while the service lives, and answers kServiceGone after.
#define ZEM_FORWARD_MEMBER(name, parameters, arguments)                    \
    HRESULT CTimerTarget::name parameters try {                            \
        return service_ ? service_->name arguments : kServiceGone;         \
    } ZEM_CATCH_RETURN()

ZEM_AUDIO_BROADCAST_SERVICE_MEMBERS(ZEM_FORWARD_MEMBER)

#undef ZEM_FORWARD_MEMBER

}  // namespace zem::broadcast
