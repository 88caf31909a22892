/*
 * Checks GUID text conversion, the creation of COM objects through a class table inside the
 * process, and the task allocator. The ProcessClassTable fixture registers a factory for
 * CLSID_TestValue before each of its tests and revokes it afterwards. CoCreateInstance and
 * CoGetClassObject then have to reach that factory, and the tests tell apart the error codes for a
 * missing class, a missing interface and a refused aggregation.
 */
#include "com/comsupport.h"

#include "test_class.h"

#include <gtest/gtest.h>

TEST(GuidText, RoundTrip)
{
    // 38 characters and the terminating zero; the returned count includes the zero. With room for
    // only 38 the call writes no usable text and returns 0.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);

    // The function allocates the text itself with the task allocator, so CoTaskMemFree has to
    // release it.
    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_TestValue, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B}");
    CLSID back;
    ASSERT_EQ(CLSIDFromString(allocated, &back), S_OK);
    EXPECT_EQ(back, CLSID_TestValue);
    CoTaskMemFree(allocated);

    // Hex digits are accepted in either case.
    ASSERT_EQ(CLSIDFromString(u"{5e8a3b0c-1d2e-4f60-8a7b-9c0d1e2f3a4b}", &back), S_OK);
    EXPECT_EQ(back, CLSID_TestValue);
    IID iid;
    ASSERT_EQ(IIDFromString(u"{00020400-0000-0000-c000-000000000046}", &iid), S_OK);
    EXPECT_EQ(iid, IID_IDispatch);
}

TEST(GuidText, MalformedTextIsRefused)
{
    // The first five entries each break one rule of an otherwise valid id, so a parser that skips
    // a single check fails on a single entry.
    const char16_t* malformed[] = {
        u"{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B",   // no closing brace
        u"{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B}x", // something after it
        u"{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4G}",  // not a hex digit
        u"{5E8A3B0C+1D2E-4F60-8A7B-9C0D1E2F3A4B}",  // wrong separator
        u"{5E8A3B0C-1D2E-4F60-8A7B9C0D1E2F3A4B}",   // too short
        u"{}",
    };
    for (const char16_t* text : malformed)
    {
        CLSID clsid;
        // The two functions refuse the same texts but with different codes: CO_E_CLASSSTRING for a
        // class id, E_INVALIDARG for an interface id.
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
        IID iid;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
}

// Keeps a reference to the factory of its own, so tests can compare its address and read what it
// recorded.
class ProcessClassTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        factory = new TestValueFactory(42);
        ASSERT_EQ(com::registerProcessClass(CLSID_TestValue, factory), S_OK);
    }
    // Revokes first, so the table no longer lists the factory when the fixture drops its
    // reference.
    void TearDown() override
    {
        com::revokeProcessClass(CLSID_TestValue);
        factory->Release();
    }
    TestValueFactory* factory = nullptr;
};

TEST_F(ProcessClassTable, CreatesForEveryContextThatAllowsInprocServers)
{
    // Each mask includes an in-process bit, some beside local and remote ones; one such bit is
    // enough to find the class.
    const DWORD contexts[] = {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_HANDLER, CLSCTX_ALL,
                              CLSCTX_SERVER,        CLSCTX_INPROC,         23};
    for (DWORD context : contexts)
    {
        ITestValue* value = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, context, IID_ITestValue,
                                   reinterpret_cast<void**>(&value)),
                  S_OK)
            << context;
        LONG n = 0;
        EXPECT_EQ(value->GetValue(&n), S_OK);
        // 42 is the number SetUp gave the factory, which shows that this factory made the object.
        EXPECT_EQ(n, 42);
        value->Release();
    }
    // Only in-process classes exist here; a request for a local or remote server alone finds none.
    void* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                               IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ProcessClassTable, ClassObjectAndErrors)
{
    IClassFactory* got = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&got)),
              S_OK);
    // The class object is the registered factory itself, not a wrapper, so the addresses match.
    EXPECT_EQ(got, static_cast<IClassFactory*>(factory));
    got->Release();

    // A second registration of the same id is refused, even with the same factory.
    EXPECT_EQ(com::registerProcessClass(CLSID_TestValue, factory), CO_E_OBJISREG);

    void* none = nullptr;
    // The class is found here but its object lacks the interface. In the call after next,
    // IID_IDispatch serves as a class id nobody registered, which gives a different code.
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_ALL, IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CoCreateInstance(IID_IDispatch, nullptr, CLSCTX_ALL, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST_F(ProcessClassTable, AggregationPassesTheOuterObject)
{
    auto* outerObject = new TestValue(1);
    IUnknown* outer = static_cast<ITestValue*>(outerObject);
    void* inner = nullptr;
    // An outer object may ask for nothing but IUnknown; the factory is not even asked.
    factory->lastOuter = nullptr;
    // Both refusals return the same code, so only lastOuter shows who refused: it stays null when
    // the request stops before the factory.
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, outer, CLSCTX_ALL, IID_ITestValue, &inner),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->lastOuter, nullptr);
    // With IUnknown the outer object reaches the factory, which decides.
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, outer, CLSCTX_ALL, IID_IUnknown, &inner),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->lastOuter, outer);
    outer->Release();
}

TEST_F(ProcessClassTable, RevokedClassIsGone)
{
    ASSERT_EQ(com::revokeProcessClass(CLSID_TestValue), S_OK);
    // Revoking twice is an error, not a silent success.
    EXPECT_EQ(com::revokeProcessClass(CLSID_TestValue), CO_E_OBJNOTREG);
    void* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_ALL, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    // Puts the class back so that TearDown finds the state SetUp left.
    ASSERT_EQ(com::registerProcessClass(CLSID_TestValue, factory), S_OK);
}

TEST(TaskMemory, AllocReallocFree)
{
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    // Growing may move the block, so the old pointer is replaced; the content must come along.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'x');
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
    // A request for zero bytes still returns a pointer that has to be freed; freeing null does
    // nothing.
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}
