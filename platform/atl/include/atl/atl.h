// Everything a class of this project builds on.
#pragma once

#include "atl/hresult_propagation.h"
#include "atl/scope_exit.h"
#include "atl/comptr.h"
#include "atl/bstr.h"
#include "atl/variant.h"
#include "atl/safearray.h"
#include "atl/module.h"
#include "atl/interface_table.h"
#include "atl/object.h"
#include "atl/class_factory.h"
#include "atl/errorinfo.h"
#include "atl/site.h"
#include "atl/dispatch.h"
// Connection points (IConnectionPointContainer, IConnectionPoint with a
// growable sink list, their enumerators) join here as atl/connection_point.h.
