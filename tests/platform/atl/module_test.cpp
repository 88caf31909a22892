// A COM server built on the ATL layer, as a client meets it: registered through its own
// DllRegisterServer into a registry of the test's own, created through InprocServer32 (the library
// is loaded by activation, never linked), called, aggregated, reporting errors per thread, and
// unloaded once DllCanUnloadNow allows it.
#include "registry_fixture.h"
#include "test_server.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/registrar.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "win/module.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace
{
// Fixture that finds the server library through KTLOV_TEST_BIN and keeps its path. runExport and
// serverLoaded use that same path, so the loader is asked about exactly the library it was given.
// SetUp registers nothing: a test that needs the class by its id must run DllRegisterServer
// itself.
class ComServer : public PrivateRegistry
{
protected:
    void SetUp() override
    {
        PrivateRegistry::SetUp();
        const char* bin = std::getenv("KTLOV_TEST_BIN");
        // A fatal failure in SetUp keeps the test body from running, so no path is ever built from
        // a null pointer.
        ASSERT_NE(bin, nullptr);
        m_serverPath = (std::filesystem::path(bin) / "libktatl_test_server.so").u16string();
        ASSERT_TRUE(std::filesystem::exists(m_serverPath));
    }

    // Loads the server the way a registration tool does, runs one export, and unloads it again.
    HRESULT runExport(const char* name)
    {
        // E_FAIL stands both for a library that does not load and for an export that is missing.
        // In every other case the export's own result comes back.
        HMODULE module = LoadLibraryW(m_serverPath.c_str());
        if (!module)
            return E_FAIL;
        auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, name));
        HRESULT hr = fn ? fn() : E_FAIL;
        // The function pointer points into the library, so the call must come before this release.
        // Giving the reference back is also what lets the test expect the server to be gone after
        // registration.
        FreeLibrary(module);
        return hr;
    }

    // GetModuleHandleW takes no reference, so asking does not itself keep the library loaded.
    bool serverLoaded() const { return GetModuleHandleW(m_serverPath.c_str()) != nullptr; }

    std::u16string clsidKey() const
    {
        // A GUID in braces is 38 characters, 39 with the terminator, so it fits. With too small a
        // buffer StringFromGUID2 returns zero instead of the text.
        OLECHAR text[40] = {};
        StringFromGUID2(CLSID_TestObject, text, 40);
        return u"CLSID\\" + std::u16string(text);
    }

    std::u16string m_serverPath;
};

// An outer object that aggregates the server's object and adds nothing of its own.
class Outer final : public IUnknown
{
public:
    // Answers IUnknown itself and hands every other request to m_inner, which must be set by then.
    // Passing IUnknown on too would give clients the inner object's identity in place of the outer
    // one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown)
        {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because m_count is gone after the delete. The
        // arithmetic is not interlocked, so an Outer has to stay on one thread.
        ULONG n = --m_count;
        if (n == 0)
            delete this;
        return n;
    }
    ULONG m_count = 1;
    // Holds the inner object's own IUnknown, whose count is separate from the outer one. The two
    // objects therefore do not keep each other alive, and deleting the Outer releases the inner
    // object.
    CComPtr<IUnknown> m_inner;
};

// Copies the text before the BSTR is freed on return. A null description becomes an empty string.
std::u16string descriptionOf(IErrorInfo* info)
{
    CComBSTR text;
    info->GetDescription(&text);
    return text.m_str ? std::u16string(text.m_str) : std::u16string();
}
} // namespace

// One long scenario, because the steps build on each other: creation needs the registration, and
// the objects made on the way are what hold the library in the unload checks at the end.
TEST_F(ComServer, RegisterCreateCallAggregateReportAndUnload)
{
    ASSERT_EQ(runExport("DllRegisterServer"), S_OK);
    EXPECT_FALSE(serverLoaded());
    std::u16string inproc = clsidKey() + u"\\InprocServer32";
    // A null value name reads the default value of the key.
    auto registeredPath = stringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr);
    ASSERT_TRUE(registeredPath.has_value());
    // Compares the files and not the spelling of their paths, so a different path to the same
    // library passes too.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*registeredPath), std::filesystem::path(m_serverPath)));
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, inproc.c_str(), u"ThreadingModel"), u"Both");
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, kTestProgId, nullptr), u"ATL test object");
    // The class of the automatic list registered from its own script, with the module's path.
    auto helperPath = stringValue(HKEY_CLASSES_ROOT, u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000F3}\\InprocServer32", nullptr);
    ASSERT_TRUE(helperPath.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*helperPath), std::filesystem::path(m_serverPath)));
    // The type library, at its own version, pointing at the module.
    const char16_t* typeLibKey = u"TypeLib\\{6F1C51A0-0000-4000-8000-0000000000F4}";
    std::u16string version = std::u16string(typeLibKey) + u"\\1.5";
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, version.c_str(), nullptr), u"ATL test server 1.5");
    auto libPath = stringValue(HKEY_CLASSES_ROOT, (version + u"\\0\\win64").c_str(), nullptr);
    ASSERT_TRUE(libPath.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*libPath), std::filesystem::path(m_serverPath)));

    // Created through the registry: activation loads the library.
    CComPtr<ITestObject> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_TRUE(serverLoaded());
    // The single reference from creation plus this one makes 2. The Release that follows puts the
    // count back to 1, so that clearing the pointer later really destroys the object.
    EXPECT_EQ(object->AddRef(), 2u); // a new object comes back with a count of one
    object->Release();

    CComBSTR greeting;
    ASSERT_EQ(object->Greet(CComBSTR(u"world"), &greeting), S_OK);
    EXPECT_EQ(std::u16string(greeting.m_str), u"Hello, world");

    // Aggregated: the inner object answers for the outer one and counts on it.
    Outer* outer = new Outer;
    // Aggregation has to ask for IUnknown: the outer object needs the inner object's own unknown,
    // since every other interface counts on the outer one.
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer->m_inner)),
              S_OK);
    {
        // The block drops these pointers before the test goes on. They count on the outer object,
        // so one left over would keep it alive past the final Release.
        CComPtr<ITestObject> inner;
        ASSERT_EQ(outer->QueryInterface(IID_ITestObject, reinterpret_cast<void**>(&inner)), S_OK);
        // One from new and one for the inner interface make 2, which shows that the inner AddRef
        // went to the outer object.
        EXPECT_EQ(outer->m_count, 2u);
        CComPtr<IUnknown> identity;
        ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity.p, static_cast<IUnknown*>(outer));
        CComBSTR viaOuter;
        ASSERT_EQ(inner->Greet(CComBSTR(u"outer"), &viaOuter), S_OK);
        EXPECT_EQ(std::u16string(viaOuter.m_str), u"Hello, outer");
    }
    CComPtr<ITestObject> helper;
    ASSERT_EQ(CoCreateInstance(CLSID_TestHelper, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&helper)),
              S_OK);
    // Let go at once, so that this object does not hold the module in the unload checks below.
    helper = nullptr;
    CComPtr<ITestObject> refused;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, outer, CLSCTX_INPROC_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&refused)),
              CLASS_E_NOAGGREGATION);

    // Error information belongs to the thread that posted it.
    EXPECT_EQ(object->Fail(CComBSTR(u"the wheel is jammed")), kTestFailure);
    std::thread other([&] {
        CComPtr<IErrorInfo> none;
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(object->Fail(CComBSTR(u"posted on the other thread")), kTestFailure);
        CComPtr<IErrorInfo> mine;
        // GetErrorInfo hands the pending error over and clears it for the calling thread. A failed
        // ASSERT here leaves only the lambda, not the test.
        ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
        EXPECT_EQ(descriptionOf(mine), u"posted on the other thread");
    });
    // Joined before this thread reads its own error: the other thread has posted by then, and the
    // first message must still be here.
    other.join();
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(descriptionOf(info), u"the wheel is jammed");
    CComBSTR source;
    info->GetSource(&source);
    EXPECT_EQ(std::u16string(source.m_str ? source.m_str : u""), kTestProgId);
    GUID iid{};
    info->GetGUID(&iid);
    EXPECT_EQ(iid, IID_ITestObject);

    // Unloaded only when nothing holds the module any more.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    object = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()); // the aggregated object still lives
    // The last reference deletes the Outer, whose m_inner then releases the aggregated object.
    // After that nothing from the module is alive, and the next call can unload it.
    outer->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded());

    ASSERT_EQ(runExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, clsidKey().c_str()));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000F3}"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, typeLibKey));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, kTestProgId));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(ComServer, UnknownClassAndUnregisteredServerAreRefused)
{
    CComPtr<ITestObject> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);

    // Held to the end of the test, since both function pointers and the class factory run code in
    // this library.
    HMODULE module = LoadLibraryW(m_serverPath.c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    CComPtr<IClassFactory> factory;
    // The interface id serves as a class id here: a well-formed GUID that names no class of the
    // server.
    EXPECT_EQ(getClassObject(IID_ITestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(getClassObject(CLSID_TestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    // The lock outlives the factory pointer it was taken through. It belongs to the module, so a
    // factory fetched afresh can undo it.
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(getClassObject(CLSID_TestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_OK);

    // The module's string table, read through its handle.
    CComBSTR label;
    EXPECT_TRUE(label.LoadString(module, 302));
    EXPECT_EQ(std::u16string(label.m_str), u"Password");
    // A failed load empties the string and does not leave the earlier "Password" in it.
    EXPECT_FALSE(label.LoadString(module, 999));
    EXPECT_EQ(label.m_str, nullptr);
    FreeLibrary(module);
}

TEST_F(ComServer, RegistrarRunsAScriptResourceOfANamedModule)
{
    CComPtr<IRegistrar> registrar;
    ASSERT_EQ(AtlCreateRegistrar(&registrar), S_OK);
    OLECHAR clsid[40] = {};
    StringFromGUID2(CLSID_TestObject, clsid, 40);
    ASSERT_EQ(registrar->AddReplacement(u"CLSID", clsid), S_OK);
    // The path is written as given and need not exist. It differs from the module that supplies
    // the script, so the check shows that the replacement decides the value.
    ASSERT_EQ(registrar->AddReplacement(u"MODULE", u"/elsewhere/libserver.so"), S_OK);

    ASSERT_EQ(registrar->ResourceRegister(m_serverPath.c_str(), 101, u"REGISTRY"), S_OK);
    std::u16string inproc = clsidKey() + u"\\InprocServer32";
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr), u"/elsewhere/libserver.so");
    // The Sz form takes the resource id as text, "101" for 101, and the type name matches here in
    // lower case as well.
    ASSERT_EQ(registrar->ResourceUnregisterSz(m_serverPath.c_str(), u"101", u"registry"), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, clsidKey().c_str()));

    EXPECT_TRUE(FAILED(registrar->ResourceRegister(m_serverPath.c_str(), 103, u"REGISTRY")));
    EXPECT_TRUE(FAILED(registrar->ResourceRegister(u"/nonexistent/libnothing.so", 101, u"REGISTRY")));
    // The registrar has let go of the library after the calls that succeeded and after those that
    // failed.
    EXPECT_FALSE(serverLoaded());
}
