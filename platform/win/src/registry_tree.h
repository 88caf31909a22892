// The in-memory form of a registry hive. A tree is owned by its hive (registry.cpp) and guarded by the
// registry's lock. A key is shared between its parent and the handles open on it: a handle holds its key,
// not a path, and a key taken out of the tree is marked deleted (with everything below it) so that those
// handles answer ERROR_KEY_DELETED. Subkeys and values are kept in creation order (the order of the
// file) with an index by case-folded name beside them.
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
std::u16string fold(std::u16string_view name);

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
    std::vector<Value> m_values;
    std::unordered_map<std::u16string, size_t> m_valueIndex; // folded name -> position in m_values
    std::vector<std::shared_ptr<Key>> m_subkeys;
    std::unordered_map<std::u16string, std::shared_ptr<Key>> m_subkeyIndex; // folded name -> key in m_subkeys
};
} // namespace win::registry
