// The in-memory form of a registry hive and its text form (.reg, "Windows Registry Editor Version 5.00").
// A tree is owned by its hive (registry.cpp) and guarded by the registry's lock; these functions keep no
// state of their own.
#pragma once

#include "win/types.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win::registry
{
// How deep keys may nest below a hive's root, as on Windows. The tree is walked recursively (written,
// destroyed), so a file or a caller that nested deeper could otherwise exhaust the stack.
inline constexpr size_t kMaxKeyDepth = 512;

// Names compare without case (ASCII and Latin-1 folding); each keeps the spelling it was created with.
std::u16string fold(std::u16string_view name);

struct Value
{
    std::u16string name; // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key
{
    std::u16string name;
    std::vector<Value> values;                 // in creation order
    std::vector<std::unique_ptr<Key>> subkeys; // in creation order

    Key* findSubkey(std::u16string_view name);
    Key& subkey(std::u16string_view name); // found or created
    Value* findValue(std::u16string_view name);
    bool removeSubkey(std::u16string_view name);
    bool removeValue(std::u16string_view name);
};

// The root names a hive file may use in its sections, and the path under the hive's root each stands for:
// HKEY_CLASSES_ROOT sections in the local machine's file are its Software\Classes.
struct RootName
{
    std::u16string_view name;
    std::vector<std::u16string> prefix;
};

// Parses the text of a file (UTF-8, or UTF-16LE with its byte-order mark) into root. Returns an empty
// text on success, else a description of the first fault with its line number; root is then unspecified.
std::string parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root);

// The text of a hive in UTF-8, sections under rootName, keys and values in their order.
std::string formatRegFile(const Key& root, std::u16string_view rootName);
} // namespace win::registry
