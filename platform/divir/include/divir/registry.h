// Registry: one key of the registry of the Windows layer, opened when the object is made and closed with
// it. Reading never fails loudly: a missing key or value gives the caller's default.
// CompanyRegistry: the key "Software\<company>[\<subkey>]" of a company's settings.
#pragma once

#include "divir/wcharstring.h"
#include "win/registry.h"

#include <vector>

class Registry
{
public:
    // machine names the computer whose registry is meant: empty for this one. The registries of other
    // computers are not reached here, so for another name the key does not exist. readOnly opens the
    // key for reading (KEY_READ); otherwise for reading and writing. keyPath may start with a '\'.
    Registry(const SWCharString& machine, const SWCharString& keyPath, HKEY root, bool readOnly);
    virtual ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool KeyExists() const { return m_key != nullptr; }
    // A string value as text (REG_SZ, REG_EXPAND_SZ without expansion, the first string of
    // REG_MULTI_SZ, REG_DWORD and REG_QWORD in decimal); the default for a missing key or value or
    // another type.
    SWCharString ReadValue(const SWCharString& name, const SWCharString& defaultValue) const;
    // A REG_DWORD value, or a string value that is a decimal number; else the default.
    DWORD ReadValue(const SWCharString& name, DWORD defaultValue) const;

    // The key's values in their order. A key without values, or a missing key, gives an iterator that
    // is at its end at once: its name and value are empty and NextValue returns false, so a caller that
    // reads before it advances must test AtEnd first.
    class ValueIterator
    {
    public:
        const SWCharString& GetName() const;
        const SWCharString& GetValue() const;
        // Moves to the next value; false when there is none (the iterator is then at its end).
        bool NextValue();
        bool AtEnd() const { return m_index >= m_names.size(); }

    private:
        friend class Registry;
        std::vector<SWCharString> m_names;
        std::vector<SWCharString> m_values;
        size_t m_index = 0;
    };
    ValueIterator EnumValues() const;

    const SWCharString& keyPath() const { return m_path; }

private:
    SWCharString valueText(const SWCharString& name, bool& found) const;

    SWCharString m_path;
    HKEY m_key = nullptr;
};

class CompanyRegistry : public Registry
{
public:
    CompanyRegistry(const SWCharString& company, bool readOnly, const SWCharString& subKey = SWCharString(),
                    HKEY root = HKEY_LOCAL_MACHINE);

    static SWCharString companyKey(const SWCharString& company, const SWCharString& subKey);
};
