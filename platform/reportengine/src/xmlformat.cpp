// The parts of the serializer's vocabulary that are code: names, VARIANT type names and the mask.
#include "xmlformat.h"

namespace reportengine
{
namespace xmlformat
{
namespace
{
// One row of the table that both name lookups scan, the writer going from type to name and the
// reader from name to type, so the two directions cannot drift apart.
struct VariantName
{
    VARTYPE vt;
    const char* name;
};

// VT_INT and VT_UINT are written as I4 and UI4; VT_DISPATCH as Object.
constexpr VariantName kVariantNames[] = {
    {VT_EMPTY, "Empty"}, {VT_NULL, "Null"},       {VT_I1, "I1"},       {VT_UI1, "UI1"},
    {VT_I2, "I2"},       {VT_UI2, "UI2"},         {VT_I4, "I4"},       {VT_UI4, "UI4"},
    {VT_I8, "I8"},       {VT_UI8, "UI8"},         {VT_R4, "R4"},       {VT_R8, "R8"},
    {VT_CY, "Currency"}, {VT_DATE, "Date"},       {VT_BSTR, "String"}, {VT_BOOL, "Boolean"},
    {VT_DECIMAL, "Decimal"}, {VT_UNKNOWN, "Object"},
};
} // namespace

bool isElementName(std::u16string_view name)
{
    // Needed before name[0] is read: an empty view has no first character.
    if (name.empty())
        return false;
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    if (!letter(name[0]))
        return false;
    for (char16_t c : name)
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'.')
            return false;
    return true;
}

const char* variantTypeName(VARTYPE vt)
{
    // The folded types do not survive a round trip: a VT_INT is written as "I4" and read back as
    // VT_I4.
    if (vt == VT_INT)
        vt = VT_I4;
    else if (vt == VT_UINT)
        vt = VT_UI4;
    else if (vt == VT_DISPATCH)
        vt = VT_UNKNOWN;
    for (const VariantName& entry : kVariantNames)
        if (entry.vt == vt)
            return entry.name;
    return nullptr;
}

bool variantTypeOf(std::u16string_view name, VARTYPE& vt)
{
    for (const VariantName& entry : kVariantNames)
    {
        // Sizes are compared first because std::equal takes only the start of name and would run
        // past a shorter one.
        std::string_view known(entry.name);
        if (known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin()))
        {
            vt = entry.vt;
            return true;
        }
    }
    return false;
}

std::u16string mask(std::u16string_view text)
{
    std::u16string masked(text);
    // The key stream depends only on length and position, so unmasking needs exactly the number of
    // units that were masked. XOR with the same stream restores the text.
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(text.size());
    for (char16_t& c : masked)
    {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char16_t>(c ^ (state >> 16));
    }
    return masked;
}
} // namespace xmlformat
} // namespace reportengine
