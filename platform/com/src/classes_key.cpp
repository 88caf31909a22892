/*
 * Reads the default text value of a key under HKEY_CLASSES_ROOT and builds the key path of a
 * CLSID. An absent key, a value that is not text and a failed read give nullopt, while an empty
 * text gives an empty string.
 */
#include "classes_key.h"

#include "com/activation.h"
#include "win/environment.h"
#include "win/registry.h"

#include <vector>

namespace com::detail
{
namespace
{
std::u16string expand(const std::u16string& text)
{
    // The first call only asks for the size. If either call fails, or the result outgrew the
    // buffer in between, the text is returned unexpanded.
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return text;
    std::vector<char16_t> buffer(needed, 0);
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), needed);
    if (written == 0 || written > needed)
        return text;
    return std::u16string(buffer.data());
}
} // namespace

std::optional<std::u16string> readClassesDefault(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::u16string> result;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
    {
        // The extra unit leaves room for an odd byte count: 5 bytes give 5 / 2 + 1 = 3 units, or 6
        // bytes.
        std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, 0);
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &got) ==
            ERROR_SUCCESS)
        {
            // The value may or may not carry its terminator; the text ends at the first zero either way.
            std::u16string text(buffer.data(), got / sizeof(char16_t));
            size_t zero = text.find(u'\0');
            if (zero != std::u16string::npos)
                text.resize(zero);
            result = std::move(text);
        }
    }
    RegCloseKey(key);
    if (result && type == REG_EXPAND_SZ)
        result = expand(*result);
    return result;
}

std::u16string clsidKeyPath(REFCLSID clsid)
{
    // Room for the 38 characters of a braced GUID and the terminating zero.
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return std::u16string(u"CLSID\\") + text;
}
} // namespace com::detail
