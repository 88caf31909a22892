// The interface and class of the small COM server the module test builds, registers and loads.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

struct ITestObject : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Greet(BSTR name, BSTR* pGreeting) = 0;
    // Posts error information with the reason as its description and returns kTestFailure.
    virtual HRESULT STDMETHODCALLTYPE Fail(BSTR reason) = 0;
};
KT_INTERFACE_ID(ITestObject, "6F1C51A0-0000-4000-8000-0000000000F1");

inline constexpr CLSID CLSID_TestObject = makeGuid("6F1C51A0-0000-4000-8000-0000000000F2");
inline constexpr CLSID CLSID_TestHelper = makeGuid("6F1C51A0-0000-4000-8000-0000000000F3");
inline constexpr GUID LIBID_TestServer = makeGuid("6F1C51A0-0000-4000-8000-0000000000F4");
inline constexpr HRESULT kTestFailure = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0201);
inline constexpr const char16_t* kTestProgId = u"KtAtlTest.TestObject.1";
