// The interface of the test server's one class: enough to show that an object created through the
// registry is the server's and answers.
#pragma once

#include "com/unknown.h"

struct ITestGreeting : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Answer(LONG* value) = 0;
};
KT_INTERFACE_ID(ITestGreeting, "5C0D7E7A-2B1E-4C4A-9E59-3F7B2A4D1C01");

inline constexpr CLSID CLSID_TestGreeting = makeGuid("5C0D7E7A-2B1E-4C4A-9E59-3F7B2A4D1C02");
inline constexpr const char16_t kTestGreetingProgId[] = u"KTLOV.TestGreeting.1.5";
inline constexpr const char16_t kTestGreetingViProgId[] = u"KTLOV.TestGreeting";
inline constexpr LONG kTestGreetingAnswer = 42;
