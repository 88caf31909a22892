// The in-memory form of a registry hive and its text, the registry editor's .reg files. A tree is owned
// by its hive (registry_hive.h) and guarded by the registry's lock. A key is shared between its parent and the handles open on it: a handle holds its key,
// not a path, and a key taken out of the tree is marked deleted (with everything below it) so that those
// handles answer ERROR_KEY_DELETED. Subkeys and values are kept in creation order (the order of the
// file) with an index by case-folded name beside them.
// Reading a file takes every form the editor reads (UTF-16LE with a byte-order mark, UTF-8 with or without
// one, the older ANSI "REGEDIT4" form) and says which form it had; writing gives a file in a form asked
// for, so that a file keeps its own (registry_file.cpp). These functions keep no state.
#pragma once

#include "win/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win::registry
{
// How deep keys may nest below a hive's root, as on Windows. The tree is walked recursively (written,
// reconciled, destroyed), so a file or a caller that nested deeper could otherwise exhaust the stack.
inline constexpr size_t kMaxKeyDepth = 512;

// Names compare without case (ASCII and Latin-1 folding); each keeps the spelling it was created with.
inline char16_t foldUnit(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? static_cast<char16_t>(c + 32) : c;
}
bool sameName(std::u16string_view a, std::u16string_view b);

// The view alias: a path segment that names the key it stands in, there being one view of the registry.
inline bool isViewAlias(std::u16string_view segment) { return sameName(segment, u"Wow6432Node"); }

// Hash and equality of names without case, so that an index is looked up without folding a copy.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const;
};
struct NameEqual
{
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return sameName(a, b); }
};

struct Value
{
    std::u16string name; // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

class Key
{
public:
    explicit Key(std::u16string_view name = {}) : m_name(name) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::u16string& name() const { return m_name; }
    bool deleted() const { return m_deleted; }
    Key* parent() const { return m_parent; } // null for a hive's root and a key taken out of the tree
    const std::vector<Value>& values() const { return m_values; }
    const std::vector<std::shared_ptr<Key>>& subkeys() const { return m_subkeys; }

    Key* findSubkey(std::u16string_view name) const;
    Key& subkey(std::u16string_view name); // found or created (last)
    std::shared_ptr<Key> sharedSubkey(std::u16string_view name) const;
    const Value* findValue(std::u16string_view name) const;
    void setValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool removeSubkey(std::u16string_view name);
    bool removeValue(std::u16string_view name);
    void clear(); // every value and subkey

    // Takes the contents of fresh (a tree read again from the file) and keeps its own identity and that of
    // every key below it that fresh still has; keys that fresh lacks are marked deleted.
    void reconcile(Key& fresh);

private:
    void markDeleted();

    std::u16string m_name;
    bool m_deleted = false;
    Key* m_parent = nullptr;
    void indexValues();

    // A key with few values finds them by a scan; past this many, through the index.
    static constexpr size_t kValuesScanned = 16;

    std::vector<Value> m_values;
    std::unordered_map<std::u16string, size_t, NameHash, NameEqual> m_valueIndex; // name -> position; empty
                                                                                   // while kValuesScanned or fewer
    std::vector<std::shared_ptr<Key>> m_subkeys;
    // A subkey's own name (the view is of its m_name) -> the subkey.
    std::unordered_map<std::u16string_view, std::shared_ptr<Key>, NameHash, NameEqual> m_subkeyIndex;
};

// ---- The text form of a hive (registry_file.cpp) ----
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
// The same for a caller that needs no form: the fault's text, empty on success.
std::string parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root);

// Whether a name can be kept in a file and read back the same: whole UTF-16 and no control character.
bool isWritableName(std::u16string_view name);

// The file's bytes for the tree, sections under rootName, keys and values in their order. A REGEDIT4 form
// that cannot hold a text of the tree unchanged (an unpaired surrogate, an odd size) is written in the
// new-file form instead, and form says so. bytes is replaced; its capacity is reused, so that a hive
// written again and again does not allocate (and fault in) a buffer the size of its file each time.
void formatRegFile(const Key& root, std::u16string_view rootName, FileForm& form, std::string& bytes);
// The bytes of a new file (the editor's form) for the tree.
std::string formatRegFile(const Key& root, std::u16string_view rootName);
} // namespace win::registry
