/*
 * Checks the reference counting base com::RefCounted and the error object that each thread keeps.
 * makeError builds an error object, SetErrorInfo stores it on the calling thread with a reference
 * of its own, and GetErrorInfo hands it out and empties the slot. The tests therefore release
 * their reference right after storing and still expect to get the object back once.
 */
#include "com/comsupport.h"
#include "com/refcount.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Fills the object through ICreateErrorInfo and returns the same object as IErrorInfo. The query
// adds a reference before create is released, so the caller gets exactly one and must release it.
// The help file is left unset for FieldsReadBack.
IErrorInfo* makeError(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetSource(const_cast<LPOLESTR>(u"Test.Source"));
    create->SetGUID(IID_IDispatch);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

// The least a class needs to be concrete: the base supplies IUnknown, and these methods are not
// under test.
struct Probe final : com::RefCounted<IClassFactory>
{
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
} // namespace

TEST(RefCounted, NewObjectHasCountOne)
{
    auto* probe = new Probe;
    EXPECT_EQ(probe->AddRef(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The IUnknown handed out has the address of the implemented interface, since COM compares
    // objects by that pointer.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(static_cast<IClassFactory*>(probe)));
    unknown->Release();
    void* none = nullptr;
    EXPECT_EQ(probe->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    // A failed query must clear the output, so callers are not left with a stale pointer.
    EXPECT_EQ(none, nullptr);
    // The last reference is gone and the object with it; probe must not be used from here on.
    EXPECT_EQ(probe->Release(), 0u);
}

TEST(ErrorInfo, FieldsReadBack)
{
    IErrorInfo* info = makeError(u"went wrong");
    BSTR text = nullptr;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"went wrong");
    // Each getter returns a new string owned by the caller, so it is freed before text is reused.
    SysFreeString(text);
    ASSERT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"Test.Source");
    SysFreeString(text);
    GUID guid;
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_IDispatch);
    // A field that was not set reads as success with a null string, not as an error.
    ASSERT_EQ(info->GetHelpFile(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    info->Release();
}

TEST(ErrorInfo, GettingClearsIt)
{
    IErrorInfo* info = makeError(u"once");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    ASSERT_NE(got, nullptr);
    got->Release();
    // got still holds the pointer released above; the call must overwrite it with null even though
    // there is nothing to return.
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got, nullptr);

    // Setting null clears it too.
    info = makeError(u"cleared");
    SetErrorInfo(0, info);
    info->Release();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}

TEST(ErrorInfo, BelongsToItsThread)
{
    IErrorInfo* info = makeError(u"this thread only");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();

    // Starts as a value the test does not expect, so a thread that failed to store its result
    // would be noticed. It is read only after join.
    HRESULT otherThread = E_FAIL;
    std::thread(
        [&]
        {
            IErrorInfo* got = nullptr;
            otherThread = GetErrorInfo(0, &got);
            if (got)
                got->Release();
            // An error object left on a thread is released when the thread ends.
            IErrorInfo* left = makeError(u"left behind");
            // Once the local reference is released, the thread's slot holds the only one.
            SetErrorInfo(0, left);
            left->Release();
        })
        .join();
    EXPECT_EQ(otherThread, S_FALSE);

    // The other thread's reading, storing and ending must not have touched this thread's error.
    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    BSTR text = nullptr;
    got->GetDescription(&text);
    EXPECT_EQ(std::u16string(text), u"this thread only");
    SysFreeString(text);
    got->Release();
}
