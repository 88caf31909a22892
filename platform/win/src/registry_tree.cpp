// Keys of a hive in memory: creation order with an index by folded name, and the reconciling of a tree
// with the same file read again.
#include "registry_tree.h"


namespace win::registry
{
// Folding maps one unit to one unit, so names of different lengths can't match and the size test
// settles those first. NameHash must fold the same way, or two equal names could land in different
// buckets.
bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldUnit(a[i]) != foldUnit(b[i]))
            return false;
    return true;
}

size_t NameHash::operator()(std::u16string_view name) const
{
    uint64_t h = 14695981039346656037ULL; // FNV-1a over the folded units
    for (char16_t c : name)
    {
        h ^= foldUnit(c);
        h *= 1099511628211ULL;
    }
    return static_cast<size_t>(h);
}

Key* Key::findSubkey(std::u16string_view n) const
{
    auto it = m_subkeyIndex.find(n);
    return it == m_subkeyIndex.end() ? nullptr : it->second.get();
}

std::shared_ptr<Key> Key::sharedSubkey(std::u16string_view n) const
{
    auto it = m_subkeyIndex.find(n);
    return it == m_subkeyIndex.end() ? nullptr : it->second;
}

Key& Key::subkey(std::u16string_view n)
{
    if (Key* k = findSubkey(n))
        return *k;
    // Each key is its own heap object, so growth of the vector never moves its m_name. The index
    // relies on that, since its entry is a view of that string.
    m_subkeys.push_back(std::make_shared<Key>(n));
    Key& k = *m_subkeys.back();
    k.m_parent = this;
    m_subkeyIndex.emplace(k.m_name, m_subkeys.back());
    return k;
}

// The pointer is into m_values and lasts only until the values are next added to, removed or
// replaced.
const Value* Key::findValue(std::u16string_view n) const
{
    if (m_valueIndex.empty())
    {
        for (const Value& v : m_values)
            if (sameName(v.name, n))
                return &v;
        return nullptr;
    }
    auto it = m_valueIndex.find(n);
    return it == m_valueIndex.end() ? nullptr : &m_values[it->second];
}

// Rebuilds the whole index, since it stores positions. With 16 values or fewer it stays empty,
// which is what sends findValue to its scan.
void Key::indexValues()
{
    m_valueIndex.clear();
    if (m_values.size() <= kValuesScanned)
        return;
    for (size_t i = 0; i < m_values.size(); ++i)
        m_valueIndex.emplace(m_values[i].name, i);
}

void Key::setValue(std::u16string_view n, DWORD type, std::vector<BYTE> data)
{
    if (const Value* found = findValue(n))
    {
        // An existing value keeps its place and the spelling of its name; only type and data
        // change.
        Value& v = m_values[static_cast<size_t>(found - m_values.data())];
        v.type = type;
        v.data = std::move(data);
        return;
    }
    m_values.push_back(Value{std::u16string(n), type, std::move(data)});
    // With 16 values the index is empty, so the 17th goes through indexValues, which enters all of
    // them; later ones are added singly.
    if (!m_valueIndex.empty())
        m_valueIndex.emplace(m_values.back().name, m_values.size() - 1);
    else if (m_values.size() > kValuesScanned)
        indexValues();
}

bool Key::removeSubkey(std::u16string_view n)
{
    auto it = m_subkeyIndex.find(n);
    if (it == m_subkeyIndex.end())
        return false;
    // Holding the key here keeps its name alive while the index entry that views it is erased.
    std::shared_ptr<Key> k = std::move(it->second);
    m_subkeyIndex.erase(it);
    for (auto s = m_subkeys.begin(); s != m_subkeys.end(); ++s)
        if (*s == k)
        {
            m_subkeys.erase(s);
            break;
        }
    k->markDeleted();
    return true;
}

bool Key::removeValue(std::u16string_view n)
{
    const Value* found = findValue(n);
    if (!found)
        return false;
    m_values.erase(m_values.begin() + (found - m_values.data()));
    // Every value behind the erased one has moved down a place. Going from 17 to 16 also drops the
    // index.
    indexValues();
    return true;
}

void Key::clear()
{
    for (const auto& s : m_subkeys)
        s->markDeleted();
    m_subkeys.clear();
    m_subkeyIndex.clear();
    m_values.clear();
    m_valueIndex.clear();
}

void Key::markDeleted()
{
    m_deleted = true;
    m_parent = nullptr; // a handle may hold a key longer than anyone holds its parent
    for (const auto& s : m_subkeys)
        s->markDeleted();
}

// Keys of fresh are moved out or emptied on the way, so fresh is fit only to be discarded
// afterwards.
void Key::reconcile(Key& fresh)
{
    m_values = std::move(fresh.m_values);
    indexValues();
    std::vector<std::shared_ptr<Key>> kept;
    kept.reserve(fresh.m_subkeys.size());
    for (auto& f : fresh.m_subkeys)
    {
        auto old = m_subkeyIndex.find(std::u16string_view(f->m_name));
        if (old == m_subkeyIndex.end())
        {
            kept.push_back(std::move(f));
            continue;
        }
        std::shared_ptr<Key> o = std::move(old->second);
        m_subkeyIndex.erase(old); // what stays in the index afterwards is gone from the file
        o->reconcile(*f);
        // The file may spell the name in another case. The name can change only now that the index
        // entry viewing the old spelling is erased.
        o->m_name = f->m_name;
        kept.push_back(std::move(o));
    }
    for (auto& [name, gone] : m_subkeyIndex)
        gone->markDeleted();
    m_subkeyIndex.clear();
    m_subkeys = std::move(kept);
    for (const auto& s : m_subkeys)
    {
        // A key adopted from fresh still points to its parent there until this line.
        s->m_parent = this;
        m_subkeyIndex.emplace(s->m_name, s);
    }
}
} // namespace win::registry
