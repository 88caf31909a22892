// Helpers shared by the VARIANT functions: which types a variant may hold, and plain value copies.
// No state; who owns a copied or dereferenced value is written at each function.
#pragma once

#include "com/variant.h"

namespace com::detail
{
// A type a variant can hold by value here (no arrays, records or byref).
bool isValueType(VARTYPE vt);
// A byref type whose target is a value type or a variant.
bool isValidByref(VARTYPE vt);
// Copies a plain variant's value into dest (uninitialised); dest owns the copy.
HRESULT copyValue(VARIANT* dest, const VARIANT* src);
// The value a byref variant points at, as a plain variant that does not own it.
HRESULT dereference(const VARIANT* src, VARIANT* plain);
} // namespace com::detail
