/*
 * Reads registry values as text, whatever their stored type, and converts that text to a number on
 * request. A Registry opens its key in the constructor and holds the handle until destruction; if
 * the key could not be opened, reads return their defaults and enumeration is empty. Both
 * ReadValue overloads and EnumValues go through valueText, which fetches the bytes and leaves
 * decoding to textOfValue. CompanyRegistry only builds the key path below "Software".
 */
#include "divir/registry.h"

#include "divir/numconv.h"
#include "win/errors.h"

#include <cstring>

namespace
{
// Registry data is UTF-16 in whole characters; an odd last byte is dropped.
SWCharString textOfData(const std::vector<BYTE>& data, DWORD size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    // Text ends at the first null, so a REG_MULTI_SZ value yields only its first string.
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos)
        text.resize(zero);
    return SWCharString(std::move(text));
}

SWCharString textOfValue(DWORD type, const std::vector<BYTE>& data, DWORD size, bool& ok)
{
    ok = true;
    switch (type)
    {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
        return textOfData(data, size);
    case REG_DWORD:
        // Data too short for its declared type is reported through ok instead of being read past
        // its end.
        if (size >= 4)
        {
            DWORD v = 0;
            std::memcpy(&v, data.data(), 4);
            return SWCharStringConv::ToString(v);
        }
        break;
    case REG_QWORD:
        if (size >= 8)
        {
            uint64_t v = 0;
            std::memcpy(&v, data.data(), 8);
            return SWCharStringConv::ToString(v);
        }
        break;
    default:
        break;
    }
    ok = false;
    return SWCharString();
}
} // namespace

Registry::Registry(const SWCharString& machine, const SWCharString& keyPath, HKEY root, bool readOnly) : m_path(keyPath)
{
    // Only local keys are opened: with a machine name given, the object stays without a key.
    if (!machine.isEmpty())
        return;
    SWCharString path = keyPath;
    while (!path.isEmpty() && (path[0] == u'\\' || path[0] == u'/'))
        path.erase(0, 1);
    HKEY key = nullptr;
    const REGSAM access = readOnly ? KEY_READ : (KEY_READ | KEY_WRITE);
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) == ERROR_SUCCESS)
        m_key = key;
}

Registry::~Registry()
{
    if (m_key)
        RegCloseKey(m_key);
}

// found separates an existing empty text from a missing value, an unsupported type or a failed
// read, which also return empty text.
SWCharString Registry::valueText(const SWCharString& name, bool& found) const
{
    found = false;
    if (!m_key)
        return SWCharString();
    DWORD type = 0;
    DWORD size = 0;
    // Asks for the size alone by passing no buffer.
    if (RegQueryValueExW(m_key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return SWCharString();
    // The value may change between the two calls; ask again until it fits.
    std::vector<BYTE> data;
    LONG rc = ERROR_MORE_DATA;
    while (rc == ERROR_MORE_DATA)
    {
        // The two spare bytes keep the buffer non-empty even for a value of size 0. They are not
        // offered to the query, which is told only size.
        data.assign(size + 2, 0);
        DWORD got = size;
        rc = RegQueryValueExW(m_key, name.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_SUCCESS)
            size = got;
        else if (rc == ERROR_MORE_DATA)
            size = got;
    }
    if (rc != ERROR_SUCCESS)
        return SWCharString();
    return textOfValue(type, data, size, found);
}

SWCharString Registry::ReadValue(const SWCharString& name, const SWCharString& defaultValue) const
{
    bool found = false;
    SWCharString text = valueText(name, found);
    return found ? text : defaultValue;
}

// Works from the text form, so a string "42" and a REG_DWORD of 42 both read as 42. A negative
// number or one above 32 bits, possible with REG_QWORD, gives the default.
DWORD Registry::ReadValue(const SWCharString& name, DWORD defaultValue) const
{
    bool found = false;
    const SWCharString text = valueText(name, found);
    int64_t v = 0;
    if (!found || !NeutralString::ToNumber(text, v) || v < 0 || v > 0xFFFFFFFFll)
        return defaultValue;
    return static_cast<DWORD>(v);
}

// Takes a snapshot: names and values are copied into two parallel lists, so the iterator does not
// need the key afterwards.
Registry::ValueIterator Registry::EnumValues() const
{
    ValueIterator it;
    if (!m_key)
        return it;
    for (DWORD index = 0;; ++index)
    {
        // Names are at most 16383 characters in the registry.
        std::vector<char16_t> name(16384);
        // RegEnumValueW replaces this with the length of the name found, so it must be set to the
        // full capacity again for each index.
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegEnumValueW(m_key, index, name.data(), &nameChars, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            break;
        const SWCharString valueName(name.data(), nameChars);
        bool ok = false;
        // ok is not consulted: a value of unsupported type is still listed, with empty text.
        const SWCharString text = valueText(valueName, ok);
        it.m_names.push_back(valueName);
        it.m_values.push_back(text);
    }
    return it;
}

const SWCharString& Registry::ValueIterator::GetName() const
{
    // Returned by reference past the end, so it has to outlive the call.
    static const SWCharString empty;
    return AtEnd() ? empty : m_names[m_index];
}

const SWCharString& Registry::ValueIterator::GetValue() const
{
    static const SWCharString empty;
    return AtEnd() ? empty : m_values[m_index];
}

// Returns whether an entry is available after the step; at the end it stays put, so repeated calls
// keep returning false.
bool Registry::ValueIterator::NextValue()
{
    if (!AtEnd())
        ++m_index;
    return !AtEnd();
}

// Joins with one backslash whether or not subKey starts with one: "App" and "\App" give the same
// key.
SWCharString CompanyRegistry::companyKey(const SWCharString& company, const SWCharString& subKey)
{
    SWCharString key = SWCharString(u"Software\\") + company;
    if (!subKey.isEmpty())
    {
        if (subKey[0] != u'\\')
            key.append(u'\\');
        key.append(subKey);
    }
    return key;
}

CompanyRegistry::CompanyRegistry(const SWCharString& company, bool readOnly, const SWCharString& subKey, HKEY root)
    : Registry(SWCharString(), companyKey(company, subKey), root, readOnly)
{
}
