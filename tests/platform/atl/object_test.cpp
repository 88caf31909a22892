// Objects on the ATL layers: interface maps, counts, creators, class factories, aggregation.
#include "atl/coclass.h"
#include "atl/comptr.h"

#include <gtest/gtest.h>

#include <vector>

// The methods of IFoo, IBar and IBaz return a different constant in each class that implements
// them: 1 and 2 from CThing, 3 from CPlain, 5 from CHost, 9 from Outer. The result of a call
// therefore tells which object answered it.
struct IFoo : IUnknown
{
    virtual int STDMETHODCALLTYPE Foo() = 0;
};
KT_INTERFACE_ID(IFoo, "6F1C51A0-0000-4000-8000-000000000001");
struct IBar : IUnknown
{
    virtual int STDMETHODCALLTYPE Bar() = 0;
};
KT_INTERFACE_ID(IBar, "6F1C51A0-0000-4000-8000-000000000002");
struct IBaz : IUnknown
{
    virtual int STDMETHODCALLTYPE Baz() = 0;
};
KT_INTERFACE_ID(IBaz, "6F1C51A0-0000-4000-8000-000000000003");

inline constexpr CLSID CLSID_Thing = makeGuid("6F1C51A0-0000-4000-8000-0000000000C1");
inline constexpr CLSID CLSID_Plain = makeGuid("6F1C51A0-0000-4000-8000-0000000000C2");
// Listed neither in the object map nor in the automatic list, so that a request for it must be
// refused.
inline constexpr CLSID CLSID_Missing = makeGuid("6F1C51A0-0000-4000-8000-0000000000FF");

namespace
{
// Number of CThing objects alive, changed only by its constructor and destructor. TearDown expects
// zero, so a leaked reference fails the test that caused it.
int g_live = 0;
// What CThing::FinalConstruct returns. A test sets an error here to make creation fail, and SetUp
// puts S_OK back so that the next test is not affected.
HRESULT g_finalConstructResult = S_OK;

// IBar comes before IFoo among the bases, but the interface map lists IFoo first. The difference
// is deliberate input for the identity test: only with two different orders can it tell that the
// map decides and not the class layout. Keep them different.
class ATL_NO_VTABLE CThing : public CComObjectRootEx<CComMultiThreadModel>,
                             public CComCoClass<CThing, &CLSID_Thing>,
                             public IBar,
                             public IFoo
{
public:
    CThing() { ++g_live; }
    ~CThing() { --g_live; }

    DECLARE_NO_REGISTRY()
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CThing)
    COM_INTERFACE_ENTRY(IFoo)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()

    HRESULT FinalConstruct() { return g_finalConstructResult; }

    int STDMETHODCALLTYPE Foo() override { return 1; }
    int STDMETHODCALLTYPE Bar() override { return 2; }
};

// Refuses aggregation and is left out of g_objectMap, so the tests can reach the automatic list
// and the refusal through one class.
class ATL_NO_VTABLE CPlain : public CComObjectRootEx<CComSingleThreadModel>,
                             public CComCoClass<CPlain, &CLSID_Plain>,
                             public IFoo
{
public:
    DECLARE_NO_REGISTRY()
    DECLARE_NOT_AGGREGATABLE(CPlain)

    BEGIN_COM_MAP(CPlain)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()

    int STDMETHODCALLTYPE Foo() override { return 3; }
};

// A class that aggregates a CThing and exposes its IFoo as its own.
class ATL_NO_VTABLE CHost : public CComObjectRootEx<CComMultiThreadModel>,
                            public CComCoClass<CHost, &CLSID_NULL>,
                            public IBaz
{
public:
    // FinalConstruct creates the CThing with the controlling unknown as its outer object. If the
    // host is itself aggregated, the inner object thus answers to the outermost one. An error from
    // that creation becomes the result of creating the host.
    DECLARE_NO_REGISTRY()
    DECLARE_GET_CONTROLLING_UNKNOWN()

    BEGIN_COM_MAP(CHost)
    COM_INTERFACE_ENTRY(IBaz)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IFoo, m_inner)
    END_COM_MAP()

    HRESULT FinalConstruct() { return CThing::CreateInstance(GetControllingUnknown(), &m_inner); }
    // Releases the inner object while the host is still whole, before any destructor runs.
    void FinalRelease() { m_inner = nullptr; }

    int STDMETHODCALLTYPE Baz() override { return 5; }

    // The inner object's own unknown. The aggregate entry in the map forwards requests for IFoo to
    // it, and requests for IFoo only.
    CComPtr<IUnknown> m_inner;
};

// Holds CThing alone. CPlain is registered separately below, so finding it proves that the module
// looks beyond this map.
BEGIN_OBJECT_MAP(g_objectMap)
OBJECT_ENTRY(CLSID_Thing, CThing)
END_OBJECT_MAP()
} // namespace

OBJECT_ENTRY_AUTO(CLSID_Plain, CPlain)

CComModule _Module;

namespace
{
// Starts and ends the module around each test, and checks afterwards that the test left neither
// objects nor locks behind.
class AtlObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_finalConstructResult = S_OK;
        _Module.Init(g_objectMap, nullptr);
        // Taken after Init, so the tests compare against this base and do not assume that the
        // count starts at zero.
        m_baseLocks = _Module.GetLockCount();
    }
    void TearDown() override
    {
        // Ends the module before the checks, so that whatever it still holds itself is released
        // and not counted as a leak.
        _Module.Term();
        EXPECT_EQ(g_live, 0);
        EXPECT_EQ(_Module.GetLockCount(), m_baseLocks);
    }
    LONG m_baseLocks = 0;
};

// An outer object that aggregates CThing and exposes IBaz itself.
class Outer final : public IBaz
{
public:
    // IUnknown and IBaz give the same pointer, which keeps one identity for the whole aggregate.
    // Everything else goes to m_inner, so that has to be filled before a client asks for more.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IBaz)
        {
            *ppv = static_cast<IBaz*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --m_count;
        if (n == 0)
            delete this;
        return n;
    }
    int STDMETHODCALLTYPE Baz() override { return 9; }

    ULONG m_count = 1;
    CComPtr<IUnknown> m_inner;
};
} // namespace

TEST_F(AtlObjects, QueryInterfaceFollowsMapOrderAndKeepsIdentity)
{
    const ATL::_ATL_INTMAP_ENTRY* entries = CThing::_GetEntries();
    std::vector<IID> iids;
    // The table has no length: an entry with a null pFunc ends it.
    for (const ATL::_ATL_INTMAP_ENTRY* e = entries; e->pFunc; ++e)
        iids.push_back(*e->piid);
    ASSERT_EQ(iids.size(), 2u);
    EXPECT_EQ(iids[0], IID_IFoo);
    EXPECT_EQ(iids[1], IID_IBar);

    CComObject<CThing>* thing = nullptr;
    ASSERT_EQ(CComObject<CThing>::CreateInstance(&thing), S_OK);
    // The raw object starts with a count of zero, so this smart pointer takes the first reference
    // and owns the object from here on.
    CComPtr<IBar> bar(thing);
    CComPtr<IFoo> foo;
    ASSERT_EQ(bar.QueryInterface(&foo), S_OK);
    EXPECT_EQ(foo->Foo(), 1);
    EXPECT_EQ(bar->Bar(), 2);

    CComPtr<IUnknown> fromFoo, fromBar;
    ASSERT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFoo)), S_OK);
    ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromBar)), S_OK);
    // COM compares objects by their IUnknown pointer, so both interfaces must lead to the same
    // one.
    EXPECT_EQ(fromFoo.p, fromBar.p);
    // The first entry gives the identity.
    EXPECT_EQ(static_cast<void*>(fromFoo.p), static_cast<void*>(static_cast<IFoo*>(thing)));
    EXPECT_TRUE(foo.IsEqualObject(bar));

    // Starts as a non-null marker, so the check below shows that a failed request clears the
    // pointer and does not just leave it untouched.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(foo->QueryInterface(IID_IBaz, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(foo->QueryInterface(IID_IBar, nullptr), E_POINTER);
}

TEST_F(AtlObjects, CComObjectCreateInstanceGivesCountZeroAndLocksModule)
{
    CComObject<CThing>* thing = nullptr;
    ASSERT_EQ(CComObject<CThing>::CreateInstance(&thing), S_OK);
    // No reference is held yet. A caller must AddRef before handing the object to code that may
    // add and release a reference, or that release would destroy it.
    EXPECT_EQ(thing->m_dwRef, 0);
    EXPECT_EQ(_Module.GetLockCount(), m_baseLocks + 1);
    EXPECT_EQ(thing->AddRef(), 1u);
    // Falling to zero deletes the object and gives back its module lock. The pointer must not be
    // used after this line.
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(_Module.GetLockCount(), m_baseLocks);
    EXPECT_EQ(CComObject<CThing>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(AtlObjects, FailedFinalConstructDestroysTheObject)
{
    // Both ways of creating are tried: the raw CComObject and the class's own CreateInstance. Each
    // has to pass on this very error, leave a null pointer and destroy the half-built object,
    // which TearDown confirms through g_live.
    g_finalConstructResult = E_ACCESSDENIED;
    CComObject<CThing>* thing = reinterpret_cast<CComObject<CThing>*>(1);
    EXPECT_EQ(CComObject<CThing>::CreateInstance(&thing), E_ACCESSDENIED);
    EXPECT_EQ(thing, nullptr);
    CComPtr<IFoo> foo;
    EXPECT_EQ(CThing::CreateInstance(&foo), E_ACCESSDENIED);
    EXPECT_EQ(foo, nullptr);
}

TEST_F(AtlObjects, ClassFactoryCreatesWithCountOneAndLockServerHoldsModule)
{
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The client's reference to the class object holds the module; the module's own does not.
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);

    CComPtr<IFoo> foo;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
    // One reference from the factory plus this one makes 2, so the factory added none that nobody
    // would release.
    EXPECT_EQ(foo->AddRef(), 2u);
    EXPECT_EQ(foo->Release(), 1u);
    foo = nullptr;

    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    // The factory pointer is gone, so the one lock above the base comes from LockServer.
    EXPECT_EQ(_Module.GetLockCount(), m_baseLocks + 1);
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_OK);

    // The same class object is handed out again; unknown classes are refused.
    CComPtr<IUnknown> first, second;
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first.p, second.p);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(_Module.DllGetClassObject(CLSID_Missing, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(AtlObjects, AutomaticObjectListAnswersAfterTheMap)
{
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Plain, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    CComPtr<IFoo> foo;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
    EXPECT_EQ(foo->Foo(), 3);

    Outer* outer = new Outer;
    CComPtr<IUnknown> inner;
    // IUnknown is the right interface to ask for when aggregating, so the refusal here comes from
    // the class and not from the interface id.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), CLASS_E_NOAGGREGATION);
    outer->Release();
}

TEST_F(AtlObjects, AggregatedObjectDelegatesToItsOuterObject)
{
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

    Outer* outer = new Outer;
    CComPtr<IUnknown> refused;
    // CThing can be aggregated, but with an outer object only IUnknown may be requested. The same
    // call with IID_IUnknown succeeds next.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IFoo, reinterpret_cast<void**>(&refused)), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&outer->m_inner)), S_OK);
    // The inner object keeps no counted reference to its outer one. A counted one would form a
    // cycle, and the pair would never be freed.
    EXPECT_EQ(outer->m_count, 1u);

    {
        CComPtr<IFoo> foo;
        ASSERT_EQ(outer->QueryInterface(IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
        EXPECT_EQ(foo->Foo(), 1);
        // The inner interface counts on the outer object and answers with the outer identity.
        EXPECT_EQ(outer->m_count, 2u);
        CComPtr<IBaz> baz;
        // CThing has no IBaz. The request goes from the inner interface to the outer object, whose
        // Baz returns 9.
        ASSERT_EQ(foo->QueryInterface(IID_IBaz, reinterpret_cast<void**>(&baz)), S_OK);
        EXPECT_EQ(baz->Baz(), 9);
        CComPtr<IUnknown> identity;
        ASSERT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(static_cast<void*>(identity.p), static_cast<void*>(static_cast<IBaz*>(outer)));
    }
    // Inside the block foo, baz and identity each counted on the outer object, 1 + 3 = 4. Leaving
    // it brings the count back to 1.
    EXPECT_EQ(outer->m_count, 1u);
    EXPECT_EQ(g_live, 1);
    outer->Release();
    EXPECT_EQ(g_live, 0);
}

TEST_F(AtlObjects, PolyObjectIsItsOwnControllingUnknownWhenPlain)
{
    CComPtr<IFoo> foo;
    ASSERT_EQ((CComCreator<CComPolyObject<CThing>>::CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo))), S_OK);
    CComPtr<IBar> bar;
    ASSERT_EQ(foo.QueryInterface(&bar), S_OK);
    EXPECT_TRUE(bar.IsEqualObject(foo));
    // foo and bar hold one reference each and this call adds the third. With no outer object, both
    // interfaces share the object's own count.
    EXPECT_EQ(foo->AddRef(), 3u);
    foo->Release();
}

TEST_F(AtlObjects, AggregateEntryAnswersWithTheInnerObjectUnderTheOuterIdentity)
{
    CComPtr<IBaz> host;
    ASSERT_EQ(CHost::CreateInstance(&host), S_OK);
    // The host is no CThing, so the one counted here is the inner object made in its
    // FinalConstruct.
    EXPECT_EQ(g_live, 1);
    CComPtr<IFoo> foo;
    ASSERT_EQ(host.QueryInterface(&foo), S_OK);
    EXPECT_EQ(foo->Foo(), 1);
    // foo points into the inner object, yet its IUnknown is the host's.
    EXPECT_TRUE(foo.IsEqualObject(host));
    CComPtr<IBaz> back;
    ASSERT_EQ(foo.QueryInterface(&back), S_OK);
    EXPECT_EQ(back.p, host.p);
    // IBar belongs to the inner object but the outer map does not expose it.
    CComPtr<IBar> bar;
    EXPECT_EQ(host.QueryInterface(&bar), E_NOINTERFACE);
    foo = nullptr;
    back = nullptr;
    // All three pointers counted on the host. Clearing the last one destroys it, and its
    // FinalRelease takes the CThing along.
    host = nullptr;
    EXPECT_EQ(g_live, 0);
}
