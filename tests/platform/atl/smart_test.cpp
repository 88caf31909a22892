// The owning smart types: CComBSTR copies byte-exact and converts UTF-8; CComPtr keeps counts right.
#include "atl/bstr.h"
#include "atl/comptr.h"

#include <gtest/gtest.h>

#include <string>

TEST(CComBSTR, AppendAndCopyKeepEmbeddedZeros)
{
    const OLECHAR withZero[] = {u'a', 0, u'b'};
    CComBSTR s(3, withZero);
    ASSERT_EQ(s.Append(u"cd"), S_OK);
    ASSERT_EQ(s.Append(u'e'), S_OK);
    EXPECT_EQ(s.Length(), 6u);
    EXPECT_EQ(std::u16string(s.m_str, s.Length()), std::u16string(u"a\0bcde", 6));

    CComBSTR copy(s);
    EXPECT_TRUE(copy == s);
    EXPECT_NE(copy.m_str, s.m_str);
    // Against a zero-terminated text only the part before the zero counts.
    EXPECT_TRUE(copy == u"a");

    BSTR out = nullptr;
    ASSERT_EQ(s.CopyTo(&out), S_OK);
    EXPECT_EQ(SysStringLen(out), 6u);
    CComBSTR owner;
    owner.Attach(out);
    EXPECT_EQ(owner.Detach(), out);
    SysFreeString(out);
    EXPECT_EQ(s.CopyTo(static_cast<BSTR*>(nullptr)), E_POINTER);
}

TEST(CComBSTR, NullAndEmptyAreEqualAndNarrowTextIsUtf8)
{
    CComBSTR none;
    CComBSTR empty(u"");
    EXPECT_TRUE(none == empty);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_TRUE(none == nullptr);

    CComBSTR narrow("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(narrow.m_str), u"Grüß 😀");
    CComBSTR bad("a\xFFz");
    EXPECT_EQ(std::u16string(bad.m_str), u"a\uFFFDz");

    CComBSTR mixed(u"Ärger ist GROSS");
    mixed.ToLower();
    EXPECT_EQ(std::u16string(mixed.m_str), u"ärger ist gross");
    mixed.ToUpper();
    EXPECT_EQ(std::u16string(mixed.m_str), u"ÄRGER IST GROSS");
}

namespace
{
struct Counted : IUnknown
{
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
    ULONG count = 0;
};
} // namespace

TEST(CComPtr, AssignmentAndMoveKeepCounts)
{
    Counted a, b;
    {
        CComPtr<IUnknown> p(&a);
        EXPECT_EQ(a.count, 1u);
        p = p.p; // self-assignment
        EXPECT_EQ(a.count, 1u);
        CComPtr<IUnknown> q(p);
        EXPECT_EQ(a.count, 2u);
        q = &b;
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(b.count, 1u);
        CComPtr<IUnknown> r(std::move(q));
        EXPECT_EQ(b.count, 1u);
        EXPECT_EQ(q, nullptr);
        IUnknown* detached = r.Detach();
        EXPECT_EQ(detached, &b);
        detached->Release();
        // A failed QueryInterface leaves the smart pointer empty.
        CComQIPtr<IClassFactory> none(p.p);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(b.count, 0u);
}
