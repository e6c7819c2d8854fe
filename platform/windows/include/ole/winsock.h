// Windows Sockets are the system's.
#pragma once

#include "ole/types.h"
