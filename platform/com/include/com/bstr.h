// BSTR: a 32-bit byte count in front of the characters and a terminating zero after them. The pointer
// points at the first character. A null BSTR is an empty string for every length and compare.
// The caller owns every BSTR these functions return and frees it with SysFreeString.
#pragma once

#include "win/types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

extern "C" {
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);
}
