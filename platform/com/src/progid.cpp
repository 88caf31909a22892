// ProgIDs through the registry: HKEY_CLASSES_ROOT\<ProgID>\CLSID names the class (a version-independent
// ProgID without one is followed to its CurVer), and HKEY_CLASSES_ROOT\CLSID\{...}\ProgID names it back.
#include "com/activation.h"

#include "classes_key.h"

namespace
{
// CurVer chains are short; a longer one is a loop in the registry.
constexpr int kMaxCurVerSteps = 8;
} // namespace

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    std::u16string progId = lpszProgID;
    for (int step = 0; step <= kMaxCurVerSteps && !progId.empty(); ++step)
    {
        if (auto clsidText = com::detail::readClassesDefault(progId + u"\\CLSID"))
        {
            CLSID clsid;
            // The value must be a braced CLSID; it is not read as another ProgID.
            if (clsidText->empty() || (*clsidText)[0] != u'{' ||
                FAILED(IIDFromString(clsidText->c_str(), &clsid)))
                return CO_E_CLASSSTRING;
            *lpclsid = clsid;
            return S_OK;
        }
        auto next = com::detail::readClassesDefault(progId + u"\\CurVer");
        if (!next)
            break;
        progId = *next;
    }
    return CO_E_CLASSSTRING;
}

extern "C" HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID)
{
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    auto progId = com::detail::readClassesDefault(com::detail::clsidKeyPath(clsid) + u"\\ProgID");
    if (!progId || progId->empty())
        return REGDB_E_CLASSNOTREG;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((progId->size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    progId->copy(copy, progId->size());
    copy[progId->size()] = 0;
    *lplpszProgID = copy;
    return S_OK;
}
