/*
 * Checks the helper functions around logons, properties, errors, table filters, query definitions
 * and parameter values. They return mixed kinds of result: comparisons and filters give 1 or 0,
 * set-up functions give 0 or an error code, and the error setter returns the code it was given.
 * Many cases pass null, empty or too short input, since the helpers are expected to answer it with
 * a defined result. Where a helper copies its input, the test still owns the originals and frees
 * them itself.
 */
#include "dbdll/recordhelpers.h"
#include "dbdll/textutil.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
void addText(DbPropertyCollection& c, const char16_t* name, const char16_t* value)
{
    c.addProperty(name, nullptr, nullptr, stringValue, 0);
    // addProperty appends, so the new property is the last one; the text is then stored through
    // the typed setter.
    c.properties[c.nProperties - 1]->setStringValue(value);
}

// Direction 1 is an input, 2 an output and 3 both, which decides below whether the parameter takes
// an input value. The caller owns the result.
DbParameterInfo* parameter(const char16_t* name, uint32_t type, uint32_t direction)
{
    DbParameterInfo* p = new DbParameterInfo();
    p->name = DupWideString(name);
    p->dataType = type;
    p->paramDirection = direction;
    return p;
}
} // namespace

TEST(LogonComparison, ServerDatabaseAndCredentials)
{
    struct Case
    {
        const char16_t* user1; const char16_t* user2; const char16_t* pw1; const char16_t* pw2;
        bool withCredentials; bool same;
    };
    // User names are compared without case, passwords exactly, and both just when credentials are
    // asked for. So pw against PW differs in the second row, but is the same logon in the third,
    // where the flag is off.
    const Case cases[] = {
        {u"sa", u"SA", u"pw", u"pw", true, true},   {u"sa", u"sa", u"pw", u"PW", true, false},
        {u"sa", u"sa", u"pw", u"PW", false, true},  {u"sa", u"bob", u"pw", u"pw", false, true},
        {u"sa", u"bob", u"pw", u"pw", true, false},
    };
    for (const Case& c : cases)
    {
        DbPropertyCollection a, b;
        addText(a, u"Server", u"db1");
        // Name and value both differ in case from the line before; neither may make the servers
        // differ.
        addText(b, u"server", u"DB1");
        addText(a, u"User ID", c.user1);
        addText(b, u"User ID", c.user2);
        addText(a, u"Password", c.pw1);
        addText(b, u"Password", c.pw2);
        EXPECT_EQ(SameConnectionProperties(&a, &b, c.withCredentials) != 0, c.same)
            << SWCharString(c.user2).toUtf8() << " " << SWCharString(c.pw2).toUtf8();
    }
    DbPropertyCollection none1, none2;
    EXPECT_EQ(SameConnectionProperties(&none1, &none2, 1), 1);
    // A missing collection is not the same as an empty one, although two empty ones are equal.
    EXPECT_EQ(SameConnectionProperties(&none1, nullptr, 0), 0);

    // Present on one side only, with an empty text: equal, and present.
    DbPropertyCollection one;
    addText(one, u"Database", u"");
    int16_t present = 0;
    EXPECT_EQ(PropertyValuesEqual(u"Database", &one, &none1, present), 1);
    EXPECT_EQ(present, 1);
    // A property that neither side has still counts as equal, so the caller has to look at present
    // to tell this from a real match.
    EXPECT_EQ(PropertyValuesEqual(u"Server", &one, &none1, present), 1);
    EXPECT_EQ(present, 0);
    // A value that is no text is read as the type it holds.
    DbPropertyCollection numeric, text;
    numeric.addProperty(u"Port", nullptr, nullptr, int32sValue, 0);
    numeric.properties[0]->setInt32Value(1521);
    addText(text, u"Port", u"1521");
    // The number 1521 and the text "1521" are equal because both sides are compared as text.
    EXPECT_EQ(PropertyValuesEqual(u"Port", &numeric, &text, present), 1);
    EXPECT_EQ(PropertyTextEquals(&numeric, &text, u"Port"), 1);
    EXPECT_EQ(PropertyTextEquals(&numeric, &none1, u"Port"), 0);
}

TEST(RecordHelpers, FetchLimitsAndPropertiesByName)
{
    DbLogonInfo logon;
    // A limit that is not among the logon properties reads as 0.
    EXPECT_EQ(GetMaxRowFetchLimit(logon), 0u);
    logon.logonProperties->addProperty(u"MaxRowFetchLimit", nullptr, nullptr, int32uValue, 0);
    logon.logonProperties->properties[0]->setInt32Value(500);
    EXPECT_EQ(GetMaxRowFetchLimit(logon), 500u);
    EXPECT_EQ(GetMaxTimeFetchLimit(logon), 0u);

    DbPropertyCollection c;
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"})
        c.addProperty(name, nullptr, nullptr, stringValue, 0);
    const char16_t* names[] = {u"E", u"C"};
    // The order of the names decides, not that of the collection: E is found at position 4
    // although C stands before it at 2.
    EXPECT_EQ(std::u16string(FindPropertyByAnyName(c, names, 2)->propertyName), u"E");
    const char16_t* same[] = {u"C", u"c"};
    EXPECT_EQ(FindPropertyByAnyName(c, same, 2), c.properties[2]);
    EXPECT_EQ(FindPropertyByAnyName(c, nullptr, 2), nullptr);
    RemoveProperties(c, names, 2);
    EXPECT_EQ(c.nProperties, 3u);
    // A null array is ignored whatever count comes with it, so the three remaining properties
    // stay.
    RemoveProperties(c, nullptr, 1);
    EXPECT_EQ(c.nProperties, 3u);
}

TEST(RecordHelpers, ErrorFromResourceReplacesTheChain)
{
    DbErrorInfo* slot = new DbErrorInfo(1, u"old");
    slot->childError = new DbErrorInfo(2, u"older");
    DbErrorInfo cause(7, u"cause");
    // The module's resource manager is absent here: the message is empty, and nothing breaks.
    EXPECT_EQ(SetErrorInfoFromResource(600, 300, u"", &cause, &slot), 600);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->errCode, 600u);
    ASSERT_NE(slot->errmsg, nullptr);
    EXPECT_EQ(std::u16string(slot->errmsg), u"");
    ASSERT_NE(slot->childError, nullptr);
    EXPECT_EQ(std::u16string(slot->childError->errmsg), u"cause");
    // The former child, error 2, is gone; the new chain ends after the cause.
    EXPECT_EQ(slot->childError->childError, nullptr);
    delete slot;
    // Without a slot nothing is stored, and the code is still returned, so a caller can pass the
    // result straight on.
    EXPECT_EQ(SetErrorInfoFromResource(601, 300, u"", nullptr, nullptr), 601);
}

TEST(RecordHelpers, TableFilters)
{
    DbFetchTableOptions options;
    options.includeView = 0;
    // Type 2 is a view and is filtered out here, type 1 is a table, and an unknown type such as 7
    // never passes these options.
    EXPECT_EQ(MatchesFetchTableOptions(&options, 2, u"v", nullptr), 0);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"t", nullptr), 1);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 7, u"t", nullptr), 0);
    // Without options nothing is filtered.
    EXPECT_EQ(MatchesFetchTableOptions(nullptr, 2, u"v", nullptr), 1);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, nullptr, nullptr), 0);
    // The percent sign stands for any run of characters and case is ignored: "tax" ends in x and
    // matches, "taxes" does not.
    options.matchTableName = DupWideString(u"%X");
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"tax", nullptr), 1);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"TAX", nullptr), 1);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"taxes", nullptr), 0);
    // In C++ source the doubled backslash is a single one, which makes the underscore literal.
    // Unescaped, it would stand for any character and let dbXadmin through.
    options.matchOwnerName = DupWideString(u"db\\_%");
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"tax", u"DB_admin"), 1);
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"tax", u"dbXadmin"), 0);
    // A table without an owner is not held against the owner pattern.
    EXPECT_EQ(MatchesFetchTableOptions(&options, 1, u"tax", nullptr), 1);
}

TEST(InitQueryDefinitionForTable, OneTableFromAMultiTableDefinition)
{
    // A definition of three tables; the one prepared keeps only a copy of the second.
    DbQueryDefinition source;
    source.nTables = 3;
    source.tables = new DbTableInfo*[3]{new DbTableInfo(), new DbTableInfo(), new DbTableInfo()};
    source.tables[1]->tableName = DupWideString(u"Lines");
    DbQueryDefinition definition;
    DbParameterInfo* params[] = {parameter(u"In", int32sValue, 1), parameter(u"Out", int32sValue, 2),
                                 parameter(u"InOut", int32sValue, 3)};
    int32_t first = 10, second = 20, unused = 30;
    DbValue* inputs[] = {new DbValue(int32sValue, &first, true), new DbValue(int32sValue, &second, true),
                         new DbValue(int32sValue, &unused, true)};
    const uint32_t count = 3;
    // Inputs are handed out in turn to the parameters that take one: In gets 10, Out gets an
    // untyped null as a placeholder, InOut gets 20, and the third input, 30, is left over. Taking
    // them by parameter position would give InOut 30.
    ASSERT_EQ(InitQueryDefinitionForTable(&definition, *source.tables[1], &count, params, inputs, 3), 0);
    EXPECT_EQ(definition.nTables, 1u);
    EXPECT_NE(definition.tables[0], source.tables[1]);
    EXPECT_EQ(std::u16string(definition.tables[0]->tableName), u"Lines");
    ASSERT_EQ(definition.nParameters, 3u);
    EXPECT_EQ(definition.parameterInputValues[0]->asInt32(0), 10u);
    EXPECT_EQ(definition.parameterInputValues[1]->valueKind, static_cast<uint32_t>(DbNullValueKind));
    EXPECT_EQ(definition.parameterInputValues[1]->dataType, static_cast<uint32_t>(unknownValueType));
    EXPECT_EQ(definition.parameterInputValues[2]->asInt32(0), 20u);

    // Fewer inputs than input parameters: the inputs are never read past their count.
    DbQueryDefinition short1;
    ASSERT_EQ(InitQueryDefinitionForTable(&short1, *source.tables[0], &count, params, inputs, 1), 0);
    EXPECT_EQ(short1.parameterInputValues[0]->asInt32(0), 10u);
    // Once the inputs run out, an input parameter gets a null value, not the default of its type.
    EXPECT_EQ(short1.parameterInputValues[2]->valueKind, static_cast<uint32_t>(DbNullValueKind));

    // Without inputs every parameter gets its type's default.
    DbParameterInfo* textParam[] = {parameter(u"Name", stringValue, 1)};
    const uint32_t one = 1;
    DbQueryDefinition defaults;
    ASSERT_EQ(InitQueryDefinitionForTable(&defaults, *source.tables[0], &one, textParam, nullptr, 0), 0);
    // The default for a text is a single space, not an empty text.
    EXPECT_EQ(defaults.parameterInputValues[0]->asString(), u" ");
    EXPECT_EQ(InitQueryDefinitionForTable(nullptr, *source.tables[0], &one, textParam, nullptr, 0), 11);

    // FreeParameterArrays deletes the elements and the arrays and sets the caller's pointers to
    // null, so the arrays must come from new[] and the pointers are moved out of the local ones.
    // The definitions above hold copies and are not affected.
    DbParameterInfo** arrays = new DbParameterInfo*[3]{params[0], params[1], params[2]};
    DbValue** values = new DbValue*[3]{inputs[0], inputs[1], inputs[2]};
    FreeParameterArrays(3, &arrays, &values);
    EXPECT_EQ(arrays, nullptr);
    EXPECT_EQ(values, nullptr);
    // This parameter was not part of the arrays and is released by hand.
    delete textParam[0];
    FreeParameterArrays(0, nullptr, nullptr);
}

TEST(DbValuesEqual, ByKindAndCase)
{
    char16_t lower[] = u"abc", upper[] = u"ABC";
    const DbValue a(stringValue, lower, true), b(stringValue, upper, true);
    // The last argument asks for case to matter: abc and ABC are equal with 0 and different with
    // 1.
    EXPECT_TRUE(DbValuesEqual(&a, &b, 0));
    EXPECT_FALSE(DbValuesEqual(&a, &b, 1));
    EXPECT_TRUE(DbValuesEqual(nullptr, nullptr, 1));
    EXPECT_FALSE(DbValuesEqual(&a, nullptr, 1));
    const DbValue none(stringValue), none2(int32sValue);
    // Two null values are equal even when their data types differ.
    EXPECT_TRUE(DbValuesEqual(&none, &none2, 1));

    DbFieldInfo f1, f2;
    f1.name = DupWideString(u"Name");
    f2.name = DupWideString(u"NAME");
    const DbValue field1(&f1), field2(&f2);
    // For fields the flag does not help: names that differ in case make them unequal even with 0.
    EXPECT_FALSE(DbValuesEqual(&field1, &field2, 0));
    EXPECT_TRUE(DbValuesEqual(&field1, &field1, 0));

    int32_t lo = 1, hi = 5, other = 6;
    const DbValue s(int32sValue, &lo, true), e(int32sValue, &hi, true), e2(int32sValue, &other, true);
    const DbValue r1(int32sValue, &s, true, &e, true), r2(int32sValue, &s, true, &e, true), r3(int32sValue, &s, true, &e2, true);
    // r1 and r2 were built separately, so equality here comes from comparing the bounds; r3
    // differs in its end, 6 against 5.
    EXPECT_TRUE(DbValuesEqual(&r1, &r2, 1));
    EXPECT_FALSE(DbValuesEqual(&r1, &r3, 1));

    struct Default { uint32_t type; bool single; };
    // Real data types get a single default value, while the unknown type has none to offer and the
    // value stays without one.
    for (const Default& d : {Default{dateValue, true}, Default{memoValue, true}, Default{blobValue, true},
                             Default{decimalValue, true}, Default{int64sValue, true}, Default{unknownValueType, false}})
    {
        DbParameterInfo p;
        p.dataType = d.type;
        DbValue v(unknownValueType);
        SetDefaultParameterValue(p, v);
        EXPECT_EQ(v.isSingle(), d.single) << d.type;
    }
    DbParameterInfo p;
    p.dataType = datetimeValue;
    DbValue v;
    SetDefaultParameterValue(p, v);
    // The default date is 1 January 1900, held as a Julian day number.
    EXPECT_EQ(static_cast<DbTimestamp*>(v.singleValue())->julianDay, DateToJulianDay(1900, 1, 1));
    EXPECT_EQ(LoadUnicowsLibrary(), nullptr);
}
