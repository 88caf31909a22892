// Reading HKEY_CLASSES_ROOT for activation: the default value of a key as text.
// Keeps no state and takes no lock of its own: each call reads the registry through its public calls.
#pragma once

#include "win/types.h"

#include <optional>
#include <string>

namespace com::detail
{
// The default value (REG_SZ or REG_EXPAND_SZ, which is expanded) of HKEY_CLASSES_ROOT\path, or
// nothing when the key or the value is missing or of another type.
std::optional<std::u16string> readClassesDefault(const std::u16string& path);
// "CLSID\{...}" for a class.
std::u16string clsidKeyPath(REFCLSID clsid);
} // namespace com::detail
