// The component module's version record; the layout is the platform's.
#pragma once

#include "ole/version_info.h"
