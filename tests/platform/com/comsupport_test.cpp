/*
 * Checks the C++ helpers over COM: smart interface pointers, _com_error, _bstr_t and _variant_t.
 * The SupportClasses fixture registers a factory, so a smart pointer can create its object from a
 * class id. Ownership is checked through countOf, which shows whether copying, attaching or
 * detaching took a reference. Failures surface in two ways: constructors, operators and
 * conversions throw _com_error, while CreateInstance returns its code.
 */
#include "com/comsupport.h"

#include "test_class.h"

#include <gtest/gtest.h>

#include <cstring>

_COM_SMARTPTR_TYPEDEF(ITestValue, __uuidof(ITestValue));

namespace
{
// Reads the count by adding a reference and dropping it again, since Release returns what is left:
// 2 goes to 3 and comes back as 2. The caller must already hold a reference, or the Release would
// destroy the object.
ULONG countOf(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

class SupportClasses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        factory = new TestValueFactory(7);
        ASSERT_EQ(com::registerProcessClass(CLSID_TestValue, factory), S_OK);
    }
    // A class left registered would make the next SetUp fail, because a second registration of the
    // same id is refused.
    void TearDown() override
    {
        com::revokeProcessClass(CLSID_TestValue);
        factory->Release();
    }
    TestValueFactory* factory = nullptr;
};
} // namespace

TEST_F(SupportClasses, ComPtrCreatesAndQueries)
{
    ITestValuePtr value(CLSID_TestValue);
    ASSERT_TRUE(value);
    LONG n = 0;
    EXPECT_EQ(value->GetValue(&n), S_OK);
    EXPECT_EQ(n, 7);
    // Only the smart pointer holds the object; creating it left no extra reference behind.
    EXPECT_EQ(countOf(value), 1u);

    // Assignment from another interface type queries it.
    IUnknownPtr unknown = value;
    EXPECT_EQ(countOf(value), 2u);
    ITestValuePtr again = unknown;
    EXPECT_TRUE(again == value);
    IDispatchPtr none = unknown; // the object has no IDispatch
    EXPECT_FALSE(none);

    // Detach and Attach move the reference without counting, so the 3 below are value, unknown and
    // again.
    ITestValue* raw = value.Detach();
    EXPECT_FALSE(value);
    value.Attach(raw);
    EXPECT_EQ(countOf(value), 3u);
}

TEST_F(SupportClasses, ComPtrFailuresThrow)
{
    ITestValuePtr empty;
    try
    {
        LONG n;
        // The arrow operator throws before GetValue is called, so n is not used.
        empty->GetValue(&n);
        FAIL() << "-> on a null pointer must throw";
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    // A constructor has no return value, so it reports the missing class by throwing;
    // CreateInstance reports it as a code. It also takes the class id as text.
    EXPECT_THROW(ITestValuePtr{IID_IDispatch}, _com_error); // no such class
    EXPECT_EQ(empty.CreateInstance(IID_IDispatch), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(empty.CreateInstance(u"{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B}"), S_OK);
    EXPECT_TRUE(empty);
}

TEST_F(SupportClasses, IssueErrorExTakesTheObjectsErrorInfo)
{
    ITestValuePtr value(CLSID_TestValue);
    // Fail leaves its error information on the thread; the code alone would not carry the text.
    HRESULT hr = value->Fail(u"the object's own words");
    try
    {
        // Asks the object whether it supports error information for this interface and, if so,
        // moves the thread's error object into the exception.
        _com_issue_errorex(hr, value, __uuidof(ITestValue));
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(e.Description())), u"the object's own words");
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(e.Source())), u"TestValue");
        // ErrorInfo returns a reference of the caller's own, which must be released.
        IErrorInfo* info = e.ErrorInfo();
        ASSERT_NE(info, nullptr);
        info->Release();
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE); // taken by the exception

    // For an interface the object does not support error information on, the thread's is not taken.
    hr = value->Fail(u"stays");
    try
    {
        _com_issue_errorex(hr, value, IID_IUnknown);
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.ErrorInfo(), nullptr);
        EXPECT_EQ(e.Description().length(), 0u);
        EXPECT_EQ(e.GUID(), GUID_NULL);
    }
    // Also empties the thread's slot, so the text does not leak into a later test.
    ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
    left->Release();
}

TEST(ComError, MessagesAndCopies)
{
    EXPECT_EQ(std::u16string(_com_error(E_FAIL).ErrorMessage()), u"Unspecified error");
    EXPECT_EQ(std::u16string(_com_error(DISP_E_TYPEMISMATCH).ErrorMessage()), u"Type mismatch.");
    // The low word 0x1234 is 4660, and 4660 less the offset 0x200 (512) gives 4148. This holds for
    // the interface facility; the code below has another facility and is printed in hex.
    EXPECT_EQ(std::u16string(_com_error(hresultFromBits(0x80041234)).ErrorMessage()),
              u"IDispatch error #4148");
    EXPECT_EQ(std::u16string(_com_error(hresultFromBits(0x80991234)).ErrorMessage()),
              u"Unknown error 0x80991234");
    // The reverse mapping: 0x80040200 plus 5.
    EXPECT_EQ(_com_error::WCodeToHRESULT(5), hresultFromBits(0x80040205));

    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    create->Release();
    EXPECT_EQ(countOf(info), 1u);
    {
        // The constructor takes over info's reference and the copy adds one, which makes 2. Both
        // are dropped at the end of the block, so info must not be released or used after it.
        _com_error owner(E_FAIL, info); // takes the reference
        _com_error copy = owner;
        EXPECT_EQ(countOf(info), 2u);
    }
    EXPECT_THROW(_com_issue_error(E_OUTOFMEMORY), _com_error);
}

TEST(BstrT, SharesConvertsAndCompares)
{
    // The literal is split because a hex escape runs on through hex digits and would swallow the
    // 'e'. Seven bytes become five characters.
    _bstr_t a("Gr\xC3\xBC\xC3\x9F"
              "e"); // UTF-8
    EXPECT_EQ(a.length(), 5u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(a)), u"Gr\u00fc\u00dfe");
    EXPECT_STREQ(static_cast<const char*>(a), "Gr\xC3\xBC\xC3\x9F"
                                              "e");

    _bstr_t b = a;
    // Equal addresses prove that the copy shares the text instead of duplicating it.
    EXPECT_EQ(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b)); // shared
    _bstr_t joined = a + _bstr_t(u"!");
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(joined)), u"Gr\u00fc\u00dfe!");
    EXPECT_TRUE(_bstr_t() == _bstr_t(u""));
    EXPECT_TRUE(_bstr_t(u"a") < _bstr_t(u"b"));
    EXPECT_TRUE(!_bstr_t());

    // Detaching a shared string gives the caller a copy of its own.
    BSTR mine = b.Detach();
    EXPECT_NE(mine, static_cast<const char16_t*>(a));
    EXPECT_EQ(std::u16string(mine), u"Gr\u00fc\u00dfe");
    SysFreeString(mine);

    // GetAddress lends out the inner pointer for functions that return a string; the wrapper then
    // owns what was stored there and frees it.
    _bstr_t filled;
    *filled.GetAddress() = SysAllocString(u"out");
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(filled)), u"out");
}

TEST(VariantT, ConversionsAndFailures)
{
    _variant_t text(u"12");
    EXPECT_EQ(static_cast<int32_t>(text), 12);
    EXPECT_EQ(text.vt, VT_BSTR); // extraction leaves the variant alone
    _variant_t number(int32_t{5});
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(static_cast<_bstr_t>(number))), u"5");

    _variant_t letters("abc");
    try
    {
        // The text is converted only when extracted, so building the variant succeeds and the cast
        // throws.
        static_cast<void>(static_cast<int32_t>(letters));
        FAIL() << "a text that is no number must throw";
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }

    // Unlike extraction, ChangeType converts in place; when it fails, as for letters below, the
    // old value stays.
    number.ChangeType(VT_R8);
    EXPECT_EQ(number.vt, VT_R8);
    EXPECT_EQ(number.dblVal, 5.0);
    EXPECT_THROW(letters.ChangeType(VT_I4), _com_error);
    EXPECT_EQ(letters.vt, VT_BSTR);

    // The value moves out and in again, and each source is left VT_EMPTY, so it has one owner
    // throughout.
    VARIANT detached = number.Detach();
    EXPECT_EQ(number.vt, VT_EMPTY);
    _variant_t attached;
    attached.Attach(detached);
    EXPECT_EQ(attached.vt, VT_R8);
    EXPECT_EQ(detached.vt, VT_EMPTY);
}

TEST(VariantT, HoldsItsObjectReference)
{
    auto* object = new TestValue(3);
    {
        // The variant adds its own reference beside the one the test holds, and the copy adds a
        // third. At the end of the block v, copy and typed all let go, which leaves 1.
        _variant_t v(static_cast<IUnknown*>(static_cast<ITestValue*>(object)));
        EXPECT_EQ(countOf(static_cast<ITestValue*>(object)), 2u);
        _variant_t copy = v;
        EXPECT_EQ(countOf(static_cast<ITestValue*>(object)), 3u);
        ITestValuePtr typed = v; // queried from the variant's object
        ASSERT_TRUE(typed);
    }
    EXPECT_EQ(countOf(static_cast<ITestValue*>(object)), 1u);
    object->Release();
}
