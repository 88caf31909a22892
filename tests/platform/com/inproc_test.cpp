/*
 * Checks in-process activation end to end: a hive written for each test names a shared library as
 * the server of a class, and CoCreateInstance, CoGetClassObject or a ProgID bring it in. The tests
 * ask the dynamic loader whether CoFreeUnusedLibraries has unloaded the library, which depends on
 * the object and lock counts kept by the module. Aggregation, error information and activation
 * failures run against the same hive. Interfaces must be released before CoFreeUnusedLibraries is
 * called, or the module stays loaded.
 */
#include "com/comsupport.h"

#include "registry_fixture.h"
#include "test_class.h"

#include <dlfcn.h>
#include <thread>

_COM_SMARTPTR_TYPEDEF(ITestValue, __uuidof(ITestValue));

namespace
{
std::string binPath(const char* file)
{
    const char* bin = std::getenv("KTLOV_TEST_BIN");
    return std::string(bin ? bin : ".") + "/" + file;
}

const char* const kModuleFile = "libcom_test_module.so";
const CLSID kNoLibrary = makeGuid("0F0E0D0C-0B0A-4908-8706-050403020100");
const CLSID kNoExports = makeGuid("1F1E1D1C-1B1A-4918-9716-151413121110");

bool moduleLoaded()
{
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking does
    // not load it. A handle obtained this way still adds a loader reference, and dlclose must give
    // it back or the module could not unload later.
    void* handle = dlopen(binPath(kModuleFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// An outer object that aggregates the module's class: it holds the inner IUnknown and hands out the
// inner's ITestValue as its own.
class Outer final : public com::RefCounted<IDispatch>
{
public:
    // Asks for IID_IUnknown because an aggregating caller needs the inner object's own unknown;
    // the module's factory refuses any other interface when an outer object is passed.
    HRESULT create()
    {
        return CoCreateInstance(CLSID_ModuleValue, static_cast<IDispatch*>(this), CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    // Release returns the count that is left, so an AddRef and Release pair reads the current
    // count without changing it.
    ULONG count()
    {
        AddRef();
        return Release();
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    void* findInterface(REFIID riid) override
    {
        // Before create has succeeded there is no inner object, and the query falls through to the
        // base class.
        if (riid == IID_ITestValue && m_inner)
        {
            void* p = nullptr;
            // The inner object's interface: its AddRef reaches this object, so the reference the
            // query added is the one QueryInterface would add; give back the extra one.
            if (SUCCEEDED(m_inner->QueryInterface(riid, &p)))
                Release();
            return p;
        }
        return RefCounted::findInterface(riid);
    }

private:
    // Releases what create obtained. The inner unknown has a count of its own, so this release
    // destroys the aggregated object together with the outer one.
    ~Outer() override
    {
        if (m_inner)
            m_inner->Release();
    }
    IUnknown* m_inner = nullptr;
};

class InprocServer : public OwnRegistry
{
protected:
    void SetUp() override
    {
        // The base class must run first: it makes the private directory and the hive path used
        // below.
        OwnRegistry::SetUp();
        std::string module = binPath(kModuleFile);
        std::string escaped;
        for (char c : module)
        {
            // Backslash and quote are special inside a quoted .reg string, so each gets a
            // backslash in front; a\b is written as a\\b.
            if (c == '\\' || c == '"')
                escaped.push_back('\\');
            escaped.push_back(c);
        }
        // Registers three servers: the test module, also reachable as Test.Module; a path in the
        // fresh directory where no file exists; and a library that is present but does not serve
        // as a COM server.
        writeMachineHive(
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{A1B2C3D4-0E1F-4A5B-8C7D-6E5F4A3B2C1D}]\r\n"
            "@=\"Module value\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{A1B2C3D4-0E1F-4A5B-8C7D-6E5F4A3B2C1D}"
            "\\InprocServer32]\r\n"
            "@=\"" +
            escaped +
            "\"\r\n\"ThreadingModel\"=\"Both\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Test.Module\\CLSID]\r\n"
            "@=\"{A1B2C3D4-0E1F-4A5B-8C7D-6E5F4A3B2C1D}\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{0F0E0D0C-0B0A-4908-8706-050403020100}"
            "\\InprocServer32]\r\n"
            "@=\"" +
            m_dir +
            "/missing.so\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1F1E1D1C-1B1A-4918-9716-151413121110}"
            "\\InprocServer32]\r\n"
            "@=\"" +
            binPath("libplatform_com.so") + "\"\r\n\r\n");
    }
    void TearDown() override
    {
        // Lets go of the module while the test's registry is still in place, so the next test
        // starts with it unloaded. The test body's smart pointers are already destroyed by now.
        CoFreeUnusedLibraries();
        OwnRegistry::TearDown();
    }
};
} // namespace

TEST_F(InprocServer, CreatesThroughTheRegistryAndUnloadsWhenAllowed)
{
    ITestValue* value = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_ModuleValue, nullptr, 23, IID_ITestValue, reinterpret_cast<void**>(&value)),
        S_OK);
    LONG n = 0;
    ASSERT_EQ(value->GetValue(&n), S_OK);
    EXPECT_EQ(n, 99);
    EXPECT_TRUE(moduleLoaded());

    // A live object keeps the module loaded.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleLoaded());
    // This was the last live object, so the module's DllCanUnloadNow now answers S_OK and the next
    // call may unload it.
    value->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(moduleLoaded());

    // The next activation loads it again.
    ITestValuePtr again(u"Test.Module");
    ASSERT_TRUE(again);
    EXPECT_TRUE(moduleLoaded());
}

TEST_F(InprocServer, LockServerKeepsTheModule)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_ModuleValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // After the factory is released the object count is zero, and the lock count of 1 alone makes
    // DllCanUnloadNow answer S_FALSE.
    factory->LockServer(TRUE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleLoaded());
    // The lock is given back through a new factory: the module is still the same one.
    ASSERT_EQ(CoGetClassObject(CLSID_ModuleValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(moduleLoaded());
}

TEST_F(InprocServer, Aggregates)
{
    auto* outer = new Outer;
    ASSERT_EQ(outer->create(), S_OK);
    // The inner object keeps a plain pointer to the outer one without counting on it. A counted
    // reference would make a cycle that neither side could end.
    EXPECT_EQ(outer->count(), 1u);

    ITestValue* value = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
    // The inner object's interface counts on the outer object and answers for it.
    EXPECT_EQ(outer->count(), 2u);
    IDispatch* dispatch = nullptr;
    // The inner object knows nothing of IDispatch; the query succeeds because its QueryInterface
    // forwards to the outer object.
    ASSERT_EQ(value->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(dispatch, static_cast<IDispatch*>(outer));
    dispatch->Release();
    LONG n = 0;
    EXPECT_EQ(value->GetValue(&n), S_OK);
    EXPECT_EQ(n, 99);
    value->Release();

    void* none = nullptr;
    // Aggregating with any interface but IUnknown is refused, since the caller would never receive
    // the unknown that controls the inner object's lifetime.
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleValue, static_cast<IDispatch*>(outer), CLSCTX_ALL, IID_ITestValue,
                               &none),
              CLASS_E_NOAGGREGATION);
    // The count goes from 1 to 0, and the destructor then releases the inner object.
    outer->Release();
}

TEST_F(InprocServer, ErrorInformationStaysOnItsThread)
{
    ITestValuePtr value(CLSID_ModuleValue);
    ASSERT_EQ(value->Fail(u"posted here"), E_FAIL);

    HRESULT elsewhere = S_OK;
    // The thread is joined within the same statement, so elsewhere is written before it is read.
    std::thread(
        [&]
        {
            IErrorInfo* info = nullptr;
            elsewhere = GetErrorInfo(0, &info);
            if (info)
                info->Release();
        })
        .join();
    EXPECT_EQ(elsewhere, S_FALSE);

    try
    {
        // Picks up the error information that Fail posted on this thread and throws it as a
        // _com_error. The query on the other thread has not consumed it.
        _com_issue_errorex(E_FAIL, value, __uuidof(ITestValue));
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(e.Description())), u"posted here");
        // This source name is set by the module's own Fail, whereas TestValue uses a different
        // one.
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(e.Source())), u"TestModule");
    }
}

TEST_F(InprocServer, FailuresOfTheServer)
{
    void* none = nullptr;
    // The class is registered with InprocServer32 alone, so a request limited to local servers
    // finds nothing.
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleValue, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kNoLibrary, nullptr, CLSCTX_ALL, IID_IUnknown, &none),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    // The library loads, so the failure differs from that of a missing file.
    EXPECT_EQ(CoCreateInstance(kNoExports, nullptr, CLSCTX_ALL, IID_IUnknown, &none), CO_E_ERRORINDLL);
    EXPECT_EQ(none, nullptr);
}
