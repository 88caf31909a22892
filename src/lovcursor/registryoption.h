// Reading a string option that a user or the machine may set in the registry: the current user's hive
// is asked first, the local machine's only when that fails; the two are never merged. Keys are opened
// for reading only.
#pragma once

#include "win/registry.h"
#include "win/types.h"

// The value under baseKey (plus "\" and subKey when subKey is given; no second separator when one of
// them already has it). True only for a non-empty value that fits capacity with its terminator; the
// buffer then holds it. False at once when baseKey, valueName or buffer is missing, baseKey is empty or
// capacity is 0.
bool ReadRegistryOption(const WCHAR* baseKey, const WCHAR* subKey, const WCHAR* valueName, WCHAR* buffer,
                        UINT capacity);

// The value under one root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE). True only when the value exists,
// is a non-empty string and fits capacity with its terminator; otherwise false and the buffer untouched.
BOOL ReadRegistryString(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, UINT capacity);
