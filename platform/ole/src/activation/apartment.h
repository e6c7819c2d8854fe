// Per-thread COM initialisation state.
#pragma once

namespace zem::ole::activation {

enum class Apartment { None, SingleThreaded, MultiThreaded };

// The apartment the calling thread entered with CoInitialize(Ex), or None.
Apartment CurrentApartment();

}  // namespace zem::ole::activation
