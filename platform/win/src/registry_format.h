// The text form of a hive: the registry editor's .reg files. Reading takes every form the editor reads
// (UTF-16LE with a byte-order mark, UTF-8 with or without one, the older ANSI "REGEDIT4" form) and says
// which form a file had; writing gives a file in a form asked for, so that a file keeps its own. No state.
#pragma once

#include "registry_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace win::registry
{
enum class Encoding
{
    Utf16Le, // with a byte-order mark: the editor's own form
    Utf8Bom,
    Utf8,
};

struct FileForm
{
    Encoding encoding = Encoding::Utf16Le;
    bool crlf = true;
    bool regedit4 = false; // "REGEDIT4": texts in hex(1), hex(2) and hex(7) data are ANSI (UTF-8 here) bytes
};

// The form of a new file: the editor's.
inline constexpr FileForm kNewFileForm{};

// The root names a hive file may use in its sections, and the path under the hive's root each stands for:
// HKEY_CLASSES_ROOT sections in the local machine's file are its Software\Classes.
struct RootName
{
    std::u16string_view name;
    std::vector<std::u16string> prefix;
};

// Why a file was refused: the line (counted from 1, 0 for the file as a whole) and the reason.
struct ParseFault
{
    size_t line = 0;
    std::string reason;

    bool empty() const { return reason.empty(); }
    std::string text() const; // "line 12: bad hex byte"
};

// Parses a file's bytes into root (an empty key) and sets form to the file's form. On a fault, root is
// unspecified.
ParseFault parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root, FileForm& form);

// Whether a name can be kept in a file and read back the same: whole UTF-16 and no control character.
bool isWritableName(std::u16string_view name);

// The file's bytes for the tree, sections under rootName, keys and values in their order. A REGEDIT4 form
// that cannot hold a text of the tree unchanged (an unpaired surrogate, an odd size) is written in the
// new-file form instead, and form says so.
std::string formatRegFile(const Key& root, std::u16string_view rootName, FileForm& form);
} // namespace win::registry
