// The order of CComBSTR keys, kept apart so that a module that never orders strings does not need
// the variant comparison functions.
#include "atl/bstr.h"

namespace ATL
{
bool CComBSTR::operator<(const CComBSTR& other) const noexcept
{
    return VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
}
} // namespace ATL
