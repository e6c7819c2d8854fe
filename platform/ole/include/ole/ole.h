// Everything a component or host needs from the platform library.
#pragma once

#include "ole/types.h"
#include "ole/unknwn.h"
#include "ole/api.h"
