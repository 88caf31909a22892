// The owning smart types: CComBSTR copies byte-exact and converts UTF-8; CComPtr keeps counts right.
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "win/lasterror.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(CComBSTR, AppendAndCopyKeepEmbeddedZeros)
{
    const OLECHAR withZero[] = {u'a', 0, u'b'};
    CComBSTR s(3, withZero);
    // The length grows from the counted 3 characters to 5 and then 6; an append that looked for
    // the first zero would overwrite the 'b'.
    ASSERT_EQ(s.Append(u"cd"), S_OK);
    ASSERT_EQ(s.Append(u'e'), S_OK);
    EXPECT_EQ(s.Length(), 6u);
    // Both strings are built with an explicit count, since a plain conversion would stop at the
    // zero after 'a'.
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
    // Attach takes over the string without copying and Detach gives the same pointer back, so out
    // is freed exactly once, by hand.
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

    // The bytes C3 BC and C3 9F become one character each, while the four-byte sequence at the end
    // becomes a surrogate pair.
    CComBSTR narrow("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(narrow.m_str), u"Grüß 😀");
    // FF cannot occur in UTF-8; it turns into one U+FFFD and its neighbours survive.
    CComBSTR bad("a\xFFz");
    EXPECT_EQ(std::u16string(bad.m_str), u"a\uFFFDz");

    CComBSTR mixed(u"Ärger ist GROSS");
    mixed.ToLower();
    EXPECT_EQ(std::u16string(mixed.m_str), u"ärger ist gross");
    mixed.ToUpper();
    EXPECT_EQ(std::u16string(mixed.m_str), u"ÄRGER IST GROSS");
}

TEST(CComBSTR, OrdersMapKeys)
{
    std::map<CComBSTR, int> keys;
    keys[CComBSTR(u"beta")] = 2;
    keys[CComBSTR(u"alpha")] = 1;
    keys[CComBSTR(u"gamma")] = 3;
    // A separate CComBSTR with equal text finds the existing entry, so 1 is overwritten by 4 and
    // the size stays 3. The keys are compared by text, not by address.
    keys[CComBSTR(u"alpha")] = 4;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(std::u16string(keys.begin()->first.m_str), u"alpha");
    EXPECT_EQ(keys.begin()->second, 4);
    EXPECT_EQ(std::u16string(keys.rbegin()->first.m_str), u"gamma");
}

namespace
{
// Lives on the stack, so Release only counts and deletes nothing. Starting at 0 makes the count
// equal to the number of references the smart pointers hold.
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
        // Assigning the pointer already held must leave the count at 1; for a real object,
        // releasing first could destroy it before it is taken again.
        p = p.p; // self-assignment
        EXPECT_EQ(a.count, 1u);
        CComPtr<IUnknown> q(p);
        EXPECT_EQ(a.count, 2u);
        // Drops q's reference to a (2 to 1) and takes one on b (0 to 1).
        q = &b;
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(b.count, 1u);
        // A move hands the reference over, so b stays at 1 and q ends up null.
        CComPtr<IUnknown> r(std::move(q));
        EXPECT_EQ(b.count, 1u);
        EXPECT_EQ(q, nullptr);
        // Detach gives up the pointer without releasing it, which leaves that one Release to the
        // test.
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

TEST(CComVariant, CopiesDeepAndHandsOverOwnership)
{
    CComVariant text(u"Value");
    CComVariant copy(text);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_TRUE(copy == text);

    VARIANT out;
    VariantInit(&out);
    // Detach and Attach move the content and leave their source VT_EMPTY, so the string has one
    // owner at each step: copy, then out, then owner.
    ASSERT_EQ(copy.Detach(&out), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    CComVariant owner;
    ASSERT_EQ(owner.Attach(&out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
    BSTR s = nullptr;
    ASSERT_EQ(owner.CopyTo(&s), S_OK);
    EXPECT_EQ(std::u16string(s), u"Value");
    SysFreeString(s);

    CComVariant number(u"42");
    ASSERT_EQ(number.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, 42);
    // CopyTo does not convert: a VT_I4 variant is refused, not turned into text.
    EXPECT_EQ(number.CopyTo(&s), DISP_E_TYPEMISMATCH);
    // Converts from another variant, whose text "Value" is no number.
    EXPECT_NE(number.ChangeType(VT_I4, &text), S_OK);

    CComVariant flag(true);
    EXPECT_EQ(flag.vt, VT_BOOL);
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
    flag = CComBSTR(u"now text");
    EXPECT_EQ(flag.vt, VT_BSTR);
}

TEST(AtlThrow, CarriesTheHresultAndTheLastWin32Error)
{
    try
    {
        AtlThrow(E_OUTOFMEMORY);
        FAIL();
    }
    catch (const CAtlException& e)
    {
        EXPECT_EQ(static_cast<HRESULT>(e), E_OUTOFMEMORY);
    }
    // Win32 error 5 is wrapped as 0x80070005, which is E_ACCESSDENIED.
    SetLastError(ERROR_ACCESS_DENIED);
    try
    {
        AtlThrowLastWin32();
        FAIL();
    }
    catch (const CAtlException& e)
    {
        EXPECT_EQ(e.m_hr, E_ACCESSDENIED);
    }
    // With no last error recorded the exception must still carry a failure code, so E_FAIL stands
    // in for success.
    SetLastError(ERROR_SUCCESS);
    try
    {
        AtlThrowLastWin32();
    }
    catch (const CAtlException& e)
    {
        EXPECT_EQ(e.m_hr, E_FAIL);
    }
}
