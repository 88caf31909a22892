/*
 * Checks the mapping between ProgIDs and class identifiers in both directions against a small
 * hive. The fixture writes the hive before each test, and the lookups read it through the registry
 * paths set by the base fixture. The names cover a direct CLSID, a redirection through CurVer, a
 * malformed CLSID and a CurVer that points at itself.
 */
#include "com/activation.h"

#include "registry_fixture.h"
#include "test_class.h"

namespace
{
// Test.Value has no CLSID key of its own, so it resolves only through CurVer to Test.Value.2.
// Test.Loop never reaches a CLSID, so following CurVer has to stop by itself.
const char* const kClasses = R"([HKEY_LOCAL_MACHINE\Software\Classes\Test.Value]
@="Test value"

[HKEY_LOCAL_MACHINE\Software\Classes\Test.Value\CurVer]
@="Test.Value.2"

[HKEY_LOCAL_MACHINE\Software\Classes\Test.Value.2]
@="Test value 2"

[HKEY_LOCAL_MACHINE\Software\Classes\Test.Value.2\CLSID]
@="{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B}"

[HKEY_LOCAL_MACHINE\Software\Classes\Test.Broken\CLSID]
@="not a clsid"

[HKEY_LOCAL_MACHINE\Software\Classes\Test.Loop\CurVer]
@="Test.Loop"

[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B}\ProgID]
@="Test.Value.2"

)";

class ProgId : public OwnRegistry
{
protected:
    void SetUp() override
    {
        OwnRegistry::SetUp();
        writeMachineHive(kClasses);
    }
};
} // namespace

TEST_F(ProgId, ToClassFollowingCurVer)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Test.Value.2", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestValue);
    // Cleared so that the result of the previous lookup cannot pass for this one.
    clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(u"test.value", &clsid), S_OK); // names are without case
    EXPECT_EQ(clsid, CLSID_TestValue);
    // CLSIDFromString takes a ProgID too.
    clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromString(u"Test.Value", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestValue);
}

TEST_F(ProgId, UnknownOrBrokenNames)
{
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Broken", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Loop", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(ProgId, FromClass)
{
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestValue, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Value.2");
    // The returned string is task memory owned by the caller.
    CoTaskMemFree(progId);
    // progId still holds the freed address here, so the null check below proves that a failed call
    // resets the output.
    EXPECT_EQ(ProgIDFromCLSID(IID_IUnknown, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}
