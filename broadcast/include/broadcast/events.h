// CProxy_IAudioBroadcastServiceWMA3Events: the broadcast service's one connection point, for
// _IAudioBroadcastServiceWMA3Events, and the raising of its one event.
#pragma once

#include "ZemAudioFileWMA3.h"
#include "atl/connection_point.h"

namespace zem::broadcast {

inline constexpr DISPID kDispidRequestOnLoadAudioArray = 1;

template <class T>
class CProxy_IAudioBroadcastServiceWMA3Events
    : public atl::ConnectionPointImpl<T, &DIID__IAudioBroadcastServiceWMA3Events> {
public:
    // Asks every connected sink for audio; the answer of the last sink called, S_OK with none.
    HRESULT Fire_RequestOnLoadAudioArray() { return this->FireToEachSink(kDispidRequestOnLoadAudioArray, nullptr); }
};

}  // namespace zem::broadcast
