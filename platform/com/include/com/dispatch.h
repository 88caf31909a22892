// IDispatch and the types of late-bound calls. ITypeInfo is served by ATL's IDispatchImpl from a
// type description of our own (atl/typeinfo.h); its declaration lives here with IDispatch.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
// In a property put, this ID in rgdispidNamedArgs marks the argument that carries the new value.
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)

// These are bits of Invoke's wFlags and may be combined, as when a caller cannot tell a method
// call from a property get.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// Arguments are stored last to first: for f(a, b), rgvarg[0] is b. Named arguments come first in
// the array, matched by index with rgdispidNamedArgs.
struct DISPPARAMS
{
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When this is set, the caller runs it before reading the strings, which lets the callee put
    // off building them.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                    DISPID* rgDispId) = 0;
    // pExcepInfo is meaningful when the result is DISP_E_EXCEPTION; the caller then frees its
    // BSTRs. puArgErr is an index into rgvarg, so it counts in the reversed order.
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                             UINT* puArgErr) = 0;
};
KT_INTERFACE_ID(IDispatch, "00020400-0000-0000-C000-000000000046");
using LPDISPATCH = IDispatch*;
