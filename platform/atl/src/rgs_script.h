// A registration script, parsed: the whole text is read into this tree (replacements done) before
// anything touches the registry, so a script that does not parse changes nothing.
#pragma once

#include "win/registry.h"
#include "win/errors.h"
#include "win/types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ATL::rgs
{
enum class Modifier
{
    None,
    NoRemove,    // kept by unregistration (its contents are still unregistered)
    ForceRemove, // deleted with everything below it before it is registered again
    Delete,      // deleted by registration; unregistration leaves it alone
};

struct Value
{
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

struct Key
{
    Modifier modifier = Modifier::None;
    std::u16string name;
    std::optional<Value> defaultValue;
    std::vector<std::pair<std::u16string, Value>> values; // `val Name = ...`, in script order
    std::vector<Key> subkeys;
};

struct Root
{
    HKEY hive;
    std::vector<Key> keys;
};

using Replacements = std::vector<std::pair<std::u16string, std::u16string>>;

// Parses text with %NAME% replaced from replacements (names without regard to case; %% is a percent
// sign). On failure returns DISP_E_EXCEPTION and says why in *error.
HRESULT parse(std::u16string_view text, const Replacements& replacements, std::vector<Root>& out,
              std::u16string* error);

// Applies a parsed script to the registry. Registration creates keys and sets values (ForceRemove
// deletes first, Delete only deletes); unregistration deletes each key the script names with
// everything below it, except NoRemove keys, whose named values and removable subkeys it deletes.
// The first registry failure stops registration and is returned; unregistration goes on past keys that
// are already gone.
HRESULT apply(const std::vector<Root>& script, bool bRegister);
} // namespace ATL::rgs
