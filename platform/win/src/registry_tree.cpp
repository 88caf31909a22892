// Keys of a hive in memory: creation order with an index by folded name, and the reconciling of a tree
// with the same file read again.
#include "registry_tree.h"

#include "win/wide.h"

namespace win::registry
{
std::u16string fold(std::u16string_view name)
{
    std::u16string f(name);
    for (char16_t& c : f)
        c = towlower(c);
    return f;
}

Key* Key::findSubkey(std::u16string_view n) const
{
    auto it = m_subkeyIndex.find(fold(n));
    return it == m_subkeyIndex.end() ? nullptr : it->second.get();
}

std::shared_ptr<Key> Key::sharedSubkey(std::u16string_view n) const
{
    auto it = m_subkeyIndex.find(fold(n));
    return it == m_subkeyIndex.end() ? nullptr : it->second;
}

Key& Key::subkey(std::u16string_view n)
{
    auto [it, inserted] = m_subkeyIndex.try_emplace(fold(n), nullptr);
    if (!inserted)
        return *it->second;
    m_subkeys.push_back(std::make_shared<Key>(n));
    m_subkeys.back()->m_parent = this;
    it->second = m_subkeys.back();
    return *m_subkeys.back();
}

const Value* Key::findValue(std::u16string_view n) const
{
    auto it = m_valueIndex.find(fold(n));
    return it == m_valueIndex.end() ? nullptr : &m_values[it->second];
}

void Key::setValue(std::u16string_view n, DWORD type, std::vector<BYTE> data)
{
    auto [it, inserted] = m_valueIndex.try_emplace(fold(n), m_values.size());
    if (inserted)
        m_values.push_back(Value{std::u16string(n), type, std::move(data)});
    else
    {
        Value& v = m_values[it->second];
        v.type = type;
        v.data = std::move(data);
    }
}

bool Key::removeSubkey(std::u16string_view n)
{
    auto it = m_subkeyIndex.find(fold(n));
    if (it == m_subkeyIndex.end())
        return false;
    Key* k = it->second.get();
    m_subkeyIndex.erase(it);
    for (auto s = m_subkeys.begin(); s != m_subkeys.end(); ++s)
        if (s->get() == k)
        {
            k->markDeleted();
            k->m_parent = nullptr;
            m_subkeys.erase(s);
            break;
        }
    return true;
}

bool Key::removeValue(std::u16string_view n)
{
    auto it = m_valueIndex.find(fold(n));
    if (it == m_valueIndex.end())
        return false;
    size_t at = it->second;
    m_valueIndex.erase(it);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(at));
    for (size_t i = at; i < m_values.size(); ++i)
        m_valueIndex[fold(m_values[i].name)] = i;
    return true;
}

void Key::clear()
{
    for (const auto& s : m_subkeys)
    {
        s->markDeleted();
        s->m_parent = nullptr;
    }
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

void Key::reconcile(Key& fresh)
{
    m_values = std::move(fresh.m_values);
    m_valueIndex = std::move(fresh.m_valueIndex);
    std::vector<std::shared_ptr<Key>> kept;
    kept.reserve(fresh.m_subkeys.size());
    for (auto& f : fresh.m_subkeys)
    {
        auto old = m_subkeyIndex.find(fold(f->m_name));
        if (old == m_subkeyIndex.end())
        {
            kept.push_back(std::move(f));
            continue;
        }
        std::shared_ptr<Key> o = std::move(old->second);
        m_subkeyIndex.erase(old); // what stays in the index afterwards is gone from the file
        o->reconcile(*f);
        o->m_name = f->m_name;
        kept.push_back(std::move(o));
    }
    for (auto& [name, gone] : m_subkeyIndex)
    {
        gone->markDeleted();
        gone->m_parent = nullptr;
    }
    m_subkeys = std::move(kept);
    m_subkeyIndex.clear();
    for (const auto& s : m_subkeys)
    {
        s->m_parent = this;
        m_subkeyIndex[fold(s->m_name)] = s;
    }
}
} // namespace win::registry
