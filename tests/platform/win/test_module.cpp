// A library that asks the layer for its own module handle, as a COM module does for its registration.
#include "win/module.h"

extern "C" HMODULE moduleSelf()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleSelf), &self);
    return self;
}
