// Everything a component needs from the system.
#pragma once

#include "ole/types.h"
#include "ole/unknwn.h"
#include "ole/api.h"
