/*
 * Checks the values that initDefaults gives to database records, including records nested in
 * others. Each test builds its records over bytes of 0xab and reads the members back, so a member
 * that neither the constructor nor initDefaults sets still shows that pattern. structSize is
 * expected to stay untouched in this way.
 */
#include "javadbdll/common/src/dbrecorddefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Turns a null pointer into the visible text "<null>", so a test that expects u"" can tell an
// empty string from an absent one.
std::u16string text(const CORBA_WString_var& s) { return s.in() ? s.in() : u"<null>"; }

// Builds the record over memory filled with a pattern, so that a member left alone shows.
template <class T>
struct Patterned {
    // The order counts: fill, construct, then set defaults. Placement new without parentheses
    // default-initializes, whereas T() could zero the plain members and hide one that initDefaults
    // skips.
    Patterned()
    {
        std::memset(storage, 0xab, sizeof storage);
        value = new (storage) T;
        initDefaults(*value);
    }
    // Placement new allocated nothing, so the destructor is called by hand and there is no delete.
    ~Patterned() { value->~T(); }
    // Goes through memcpy because nothing has assigned the member. Four bytes of 0xab read as
    // 0xababababu in either byte order.
    CORBA_ULong structSize() const
    {
        CORBA_ULong v;
        std::memcpy(&v, &value->structSize, sizeof v);
        return v;
    }
    alignas(T) unsigned char storage[sizeof(T)];
    T* value;
};

TEST(DbRecordDefaults, LogonInfoWithItsSessionValue)
{
    Patterned<ZMA_ZMAdbdll_DbLogonInfo> logon;
    EXPECT_EQ(logon.structSize(), 0xababababu);
    EXPECT_EQ(text(logon.value->logonProperties), u"");
    ASSERT_EQ(logon.value->binaryData.length(), 2u);
    EXPECT_EQ(logon.value->binaryData[0], 'A');
    EXPECT_EQ(logon.value->binaryData[1], 'C');
    // The count is a member of its own and differs from the sequence: two elements, count 1.
    EXPECT_EQ(logon.value->binaryDataLength, 1u);
    EXPECT_EQ(logon.value->canFreeBinaryData, CORBA_TRUE);
    EXPECT_EQ(logon.value->derurezoviSessionManager.valueKind, ZMA_ZMAdbdll_DbSingleValueKind);
    EXPECT_EQ(logon.value->derurezoviSessionManager.dataType, ZMA_ZMAdbdll_stringValue);
    EXPECT_EQ(logon.value->derurezoviSessionManager.value.type()->kind(), CORBA_tk_null);
}

TEST(DbRecordDefaults, NestedRecordsGetTheirOwnDefaults)
{
    Patterned<ZMA_ZMAdbdll_DbFieldRangeNode> node;
    EXPECT_EQ(node.structSize(), 0xababababu);
    const ZMA_ZMAdbdll_DbFieldInfo& field = node.value->rangeInfo.field;
    EXPECT_EQ(field.fieldKind, ZMA_ZMAdbdll_DbFieldKind_Database);
    EXPECT_EQ(field.fieldType, ZMA_ZMAdbdll_stringValue);
    EXPECT_EQ(field.table.tableType, ZMA_ZMAdbdll_TableType_BaseTable);
    ASSERT_EQ(field.table.binaryData.length(), 1u);
    EXPECT_EQ(field.table.binaryData[0], 'A');
    EXPECT_EQ(text(field.table.qualifiersDescription), u"");
    EXPECT_EQ(node.value->rangeInfo.selectionOperator, ZMA_ZMAdbdll_dbSelectIfEqual);

    Patterned<ZMA_ZMAdbdll_DbQueryOptions> options;
    EXPECT_EQ(options.value->maxRecordsToRead, 50u);
    EXPECT_EQ(text(options.value->queryMods.orderBySuffix), u"");
    EXPECT_EQ(options.value->queryMods.overrideWhere, CORBA_FALSE);
}

TEST(DbRecordDefaults, InitializationAndParameterFlags)
{
    Patterned<ZMA_ZMAdbdll_DbInitializationInfo> init;
    EXPECT_EQ(init.value->runtimeLocation, 30u);
    EXPECT_EQ(init.value->inThreadSafeMode, CORBA_TRUE);
    EXPECT_EQ(init.value->productCode, 1u);
    EXPECT_EQ(init.value->OEMMode, ZMA_ZMAdbdll_DbOEMMode_RegularRetail);

    Patterned<ZMA_ZMAdbdll_DbParameterInfo> parameter;
    const auto& p = *parameter.value;
    // Compares eight flags at once, in the order listed: the first five are on, the last three
    // off. The initializer list keeps zero bytes, so both strings have eight characters.
    EXPECT_EQ(std::string({char(p.nullable), char(p.allowMultipleValues), char(p.allowRanges),
                           char(p.allowDiscreteValues), char(p.isPartOfGroup), char(p.isMutuallyExclusiveGroup),
                           char(p.isRadioButton), char(p.isCheckBox)}),
              std::string({1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(p.groupNumber, 0);
    EXPECT_EQ(p.defaultValue.dataType, ZMA_ZMAdbdll_stringValue);
}

}  // namespace
