// Atomic counts shared between threads (module lock counts, reference counts).
#include "ole/api.h"
#include "catch_all.h"

ZEM_OLE_API LONG InterlockedIncrement(LONG volatile* value) try {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API LONG InterlockedDecrement(LONG volatile* value) try {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
} ZEM_OLE_CATCH_RETURN_VALUE(0)
