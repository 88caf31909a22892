#include "lovrepository.h"

#include "payload.h"

#include "reportengine/propertybag.h"

#include "win/codepage.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
bool plainName(const std::u16string& cuid)
{
    if (cuid.empty() || cuid.size() > 200 || cuid[0] == u'.')
        return false;
    for (char16_t c : cuid)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
              c == u'-' || c == u'_'))
            return false;
    return true;
}

// Compares without stopping at the first difference, so the time taken tells nothing of the token.
bool sameText(const std::string& a, const std::string& b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

template <class I>
HRESULT objectItem(IVELPropertyBag* bag, const char16_t* name, I** object)
{
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = bag->get_Item(CComBSTR(name), &value);
    if (SUCCEEDED(hr))
        hr = value.vt == VT_UNKNOWN && value.punkVal
                 ? value.punkVal->QueryInterface(__uuidof(I), reinterpret_cast<void**>(object))
                 : E_INVALIDARG;
    VariantClear(&value);
    return hr;
}
} // namespace

LovRepository LovRepository::fromEnvironment()
{
    const char* directory = std::getenv("KTLOV_REPOSITORY");
    return LovRepository(directory ? directory : "");
}

bool LovRepository::tokenIssued(const std::u16string& token) const
{
    if (token.empty() || m_directory.empty())
        return false;
    const std::string wanted = win::toUtf8(token);
    std::ifstream tokens(m_directory + "/tokens");
    bool found = false;
    for (std::string line; std::getline(tokens, line);)
        found |= sameText(line, wanted);
    return found;
}

HRESULT LovRepository::loadLov(const std::u16string& cuid, IVELQueryDefinition** definition, ILOVField** schema,
                               std::u16string* message) const
{
    *definition = nullptr;
    *schema = nullptr;
    if (!plainName(cuid))
    {
        *message = u"The CUID " + cuid + u" names no LOV";
        return E_INVALIDARG;
    }
    std::ifstream file(m_directory + "/lovs/" + win::toUtf8(cuid) + ".xml", std::ios::binary);
    if (m_directory.empty() || !file)
    {
        *message = u"The repository holds no LOV with the CUID " + cuid;
        return E_INVALIDARG;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CComPtr<IUnknown> root;
    HRESULT hr = payload::load(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &root);
    CComPtr<IVELPropertyBag> bag;
    if (SUCCEEDED(hr))
        hr = root->QueryInterface(IID_IVELPropertyBag, reinterpret_cast<void**>(&bag));
    CComPtr<IVELQueryDefinition> query;
    CComPtr<ILOVField> tree;
    if (SUCCEEDED(hr))
        hr = objectItem(bag.p, u"QueryDefinition", &query.p);
    if (SUCCEEDED(hr))
        hr = objectItem(bag.p, u"Schema", &tree.p);
    if (FAILED(hr))
    {
        *message = u"The LOV definition of " + cuid + u" cannot be read";
        return hr;
    }
    *definition = query.Detach();
    *schema = tree.Detach();
    return S_OK;
}
