/*
 * Checks the LOV helpers that turn a tree of levels and a context of chosen values into group
 * paths and rowset metadata, along with the lookups they rest on. A tree hangs its levels on the
 * Child chain and a level's descriptions on its Sibling chain, so a wrong link shows up as a wrong
 * path, a missing field or a failed lookup. Failures reach a caller in two ways, as a thrown error
 * or as a returned HRESULT with error information left on the thread, and the tests tell the two
 * apart. LovWorld supplies the builders, the captured log and the conversion of a thrown error
 * into its HRESULT.
 */
#include "lovworld.h"

namespace
{
// Levels L0..L<n-1>, each with one description field D<i>.
std::vector<Level> levels(int count)
{
    // Both arrays hold five entries, so count must not exceed 5. They are static string literals,
    // so the raw pointers kept in the returned Level values stay valid after the return.
    static const char16_t* names[] = {u"Country", u"Region", u"City", u"District", u"Street"};
    static const char16_t* descriptions[] = {u"CountryCode", u"RegionCode", u"CityCode", u"DistrictCode",
                                             u"StreetCode"};
    std::vector<Level> out;
    for (int i = 0; i < count; ++i)
        out.push_back({names[i], {descriptions[i]}});
    return out;
}

// Runs the helper on a fresh list for cases that must succeed. EXPECT is used because the ASSERT
// macros need a function returning void. Calls that should throw go through thrownBy with a list
// of their own.
GroupPathList paths(ILOVContext* context, ILOVField* root)
{
    GroupPathList list;
    EXPECT_EQ(buildGroupPaths(context, root, list), S_OK);
    return list;
}
} // namespace

// For trees of one to five levels, the request for the deepest level gives one group path naming every
// level above it, and metadata holding the deepest level's field and its description, in that order.
TEST_F(LovWorld, GroupPathsAndMetadataForOneToFiveLevels)
{
    for (int depth = 1; depth <= 5; ++depth)
    {
        // Adds the depth to any failure message, since the same assertions run for five trees.
        SCOPED_TRACE(depth);
        std::vector<Level> tree = levels(depth);
        CComPtr<ILOVField> root = makeTree(tree);
        std::vector<std::pair<const char16_t*, CComVariant>> chosen;
        std::vector<std::u16string> expected;
        // Stops one short of the deepest level, whose values are being asked for. Depth 3 expects
        // Country[v0] and Region[v1]; depth 1 chooses nothing and expects one path without
        // elements.
        for (int i = 0; i + 1 < depth; ++i)
        {
            std::u16string value = u"v" + std::u16string(1, char16_t(u'0' + i));
            chosen.emplace_back(tree[i].name, CComVariant(CComBSTR(value.c_str())));
            expected.push_back(std::u16string(tree[i].name) + u"[" + value + u"]");
        }
        GroupPathList list = paths(makeContext(chosen), root);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(elementsOf(list[0]), expected);

        // The table gets the fields of all levels, ten at depth 5, so the metadata has to pick out
        // the two requested ones and not just copy the table.
        std::vector<const char16_t*> all;
        for (const Level& level : tree)
            all.insert(all.end(), {level.name, level.descriptions[0]});
        CComPtr<IVELDatabase> database = makeDatabase(all);
        CComPtr<IVELRowsetMetaData> meta = engine<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
        const Level& last = tree.back();
        // The level's name comes first and its description second: the first name is looked up
        // among the levels, the following one on that level's Sibling chain.
        ASSERT_EQ(buildRowsetMeta(database, makeNames({last.name, last.descriptions[0]}), root, meta, true), S_OK);
        CComPtr<IVELFields> fields;
        meta->get_Fields(&fields);
        LONG count = 0;
        fields->get_Count(&count);
        ASSERT_EQ(count, 2);
        for (LONG i = 0; i < 2; ++i)
        {
            CComPtr<IVELField> field;
            fields->get_Item(i, &field);
            CComBSTR name;
            field->get_Name(&name);
            EXPECT_EQ(text(name), i == 0 ? last.name : last.descriptions[0]);
        }
    }
}

TEST_F(LovWorld, GroupPathElementsInContextOrderWithTheSettingOn)
{
    // City has no chosen value and adds no element: the path follows the context, not the depth of
    // the tree.
    CComPtr<ILOVField> root = makeTree({{u"Country", {}}, {u"Region", {}}, {u"City", {}}});
    GroupPathList list = paths(makeContext({{u"Country", CComVariant(u"Canada")}, {u"Region", CComVariant(u"West")}}), root);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(elementsOf(list[0]), (std::vector<std::u16string>{u"Country[Canada]", u"Region[West]"}));
    VARIANT_BOOL named = VARIANT_FALSE;
    list[0]->get_FieldNamed(&named);
    EXPECT_EQ(named, VARIANT_TRUE);

    // Two nodes of one name both name that level; a name no level has gives no field name.
    list = paths(makeContext({{u"Region", CComVariant(u"A")}, {u"Region", CComVariant(u"B")}, {u"Planet", CComVariant(u"West")}}),
                 root);
    EXPECT_EQ(elementsOf(list[0]), (std::vector<std::u16string>{u"Region[A]", u"Region[B]", u"[West]"}));
}

TEST_F(LovWorld, GroupPathValueTexts)
{
    // Active is the only level, so the Year case below finds no level of its name and its element
    // has no field name, giving [2010].
    CComPtr<ILOVField> root = makeTree({{u"Active", {}}});
    CComVariant yes(true), no(false), empty, year(2010L), odd;
    // Set by hand because CComVariant(true) stores VARIANT_TRUE, which is -1. A comparison with
    // VARIANT_TRUE would take the 1 for false.
    odd.vt = VT_BOOL;
    odd.boolVal = 1; // any non-zero boolean is true
    struct Case
    {
        const char16_t* name;
        CComVariant value;
        const char16_t* element;
    };
    const Case cases[] = {
        {u"Active", yes, u"Active[True]"}, {u"Active", no, u"Active[False]"}, {u"Active", odd, u"Active[True]"},
        {u"Active", empty, u"Active[]"},   {u"Year", year, u"[2010]"},
    };
    for (const Case& c : cases)
    {
        GroupPathList list = paths(makeContext({{c.name, c.value}}), root);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(elementsOf(list[0]), std::vector<std::u16string>{c.element}) << utf8(c.element);
    }

    // A value with no text form fails with the conversion's result and appends nothing.
    CComVariant null;
    // VT_NULL differs from the VT_EMPTY case above: an empty variant converts to an empty string
    // and gives Active[], while a null one has no conversion to a string.
    null.vt = VT_NULL;
    GroupPathList list;
    EXPECT_EQ(thrownBy([&] { return buildGroupPaths(makeContext({{u"Active", null}}), root, list); }),
              DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(list.empty());
}

TEST_F(LovWorld, NullEmptyAndNegativeContexts)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {}}});
    // A null context and one without values act alike: one path with no elements, not marked as
    // field-named. Detach hands the loop a raw pointer that owns a reference, which is why the
    // body ends with a Release.
    for (ILOVContext* context : {static_cast<ILOVContext*>(nullptr), makeContext({}).Detach()})
    {
        GroupPathList list = paths(context, root);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(elementsOf(list[0]).empty());
        // Starts at the opposite of the expected value, so a getter that wrote nothing would fail
        // the check.
        VARIANT_BOOL named = VARIANT_TRUE;
        list[0]->get_FieldNamed(&named);
        EXPECT_EQ(named, VARIANT_FALSE);
        if (context)
            context->Release();
    }
    CComPtr<ILOVContext> negative = makeContext({{u"Country", CComVariant(u"x")}});
    // Sets the count directly to get a state the builder does not give. A count of zero yields one
    // empty path, a negative count yields no path at all.
    static_cast<LovContext*>(negative.p)->m_count = -1;
    EXPECT_TRUE(paths(negative, root).empty());

    GroupPathList list;
    // The context still has its negative count, so this also shows that a null root is reported
    // even when there would be no path to build.
    EXPECT_EQ(thrownBy([&] { return buildGroupPaths(negative, nullptr, list); }), E_POINTER);
    // The logged text holds a backslash followed by the letter n, not a line break. Error
    // descriptions taken from the thread hold real line breaks.
    EXPECT_EQ(messages().back(), "\\nNULL pointer@buildGroupPaths");
}

// A chosen value holding the path's own brackets, its separator and the escape still names exactly
// that value, in the element and in the path text.
TEST_F(LovWorld, ValueWithBracketsNamesExactlyThatValue)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {}}, {u"Region", {}}});
    // Written unescaped, this value would close the Country element after the a and open a false
    // Region element.
    const char16_t* tricky = u"a]/Region[b\\[c]";
    GroupPathList list = paths(makeContext({{u"Country", CComVariant(tricky)}, {u"Region", CComVariant(u"]")}}), root);
    ASSERT_EQ(list.size(), 1u);
    CComBSTR field, value;
    ASSERT_EQ(list[0]->GetElement(0, &field, &value), S_OK);
    EXPECT_EQ(text(field), u"Country");
    EXPECT_EQ(text(value), tricky);

    // The round trip through text shows that the escaping can be undone: the parsed copy must have
    // two elements again, not more, and the second value must still be a lone closing bracket.
    CComBSTR pathText;
    list[0]->get_PathText(&pathText);
    CComPtr<IVELGroupPath> copy = engine<IVELGroupPath>(CLSID_VELGroupPath);
    ASSERT_EQ(copy->put_PathText(pathText), S_OK);
    ASSERT_EQ(elementsOf(copy).size(), 2u);
    // The strings are freed before their addresses are passed again, as the call would otherwise
    // overwrite the pointers and leak the old text.
    field.Empty(), value.Empty();
    copy->GetElement(1, &field, &value);
    EXPECT_EQ(text(field), u"Region");
    EXPECT_EQ(text(value), u"]");
    // An unescaped closing bracket inside a value makes the text invalid. The rejected text must
    // leave the two elements already in the path untouched.
    EXPECT_EQ(copy->put_PathText(CComBSTR(u"Country[a]b]")), E_INVALIDARG);
    EXPECT_EQ(elementsOf(copy).size(), 2u);
}

// A host or a document can link a tree back into itself: every walk fails instead of looping.
TEST_F(LovWorld, CyclicTreesFailEveryWalk)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {u"Code"}}, {u"Region", {}}});
    CComPtr<ILOVField> region, code;
    root->get_Child(&region);
    root->get_Sibling(&code);
    // Makes two separate loops: Country, Region, Country along Child, and Country, Code, Country
    // along Sibling.
    region->put_Child(root);
    code->put_Sibling(root);

    CComPtr<ILOVField> found;
    // No node has this name, so the walk cannot end early and must notice the loop itself.
    EXPECT_EQ(thrownBy([&] { return findChild(root, CComBSTR(u"Nowhere"), &found); }), E_INVALIDARG);
    // Reading the description also takes it off the thread, so the next check cannot pass on a
    // leftover text.
    EXPECT_EQ(takeErrorDescription(), u"lovhelper  \nfindChild:\nThe LOV field tree is cyclic");
    EXPECT_EQ(thrownBy([&] { return findSibling(root, CComBSTR(u"Nowhere"), &found); }), E_INVALIDARG);
    EXPECT_EQ(takeErrorDescription(), u"lovhelper  \nfindSibling:\nThe LOV field tree is cyclic");
    // A name found before the walk comes round again is still found.
    EXPECT_EQ(thrownBy([&] { return findChild(root, CComBSTR(u"Region"), &found); }), S_OK);
    EXPECT_TRUE(found);

    GroupPathList list;
    // Planet matches no level, so resolving its field name walks the whole Child chain and meets
    // the loop. The list must stay empty, with no partly built path in it.
    EXPECT_EQ(thrownBy([&] { return buildGroupPaths(makeContext({{u"Planet", CComVariant(u"x")}}), root, list); }),
              E_INVALIDARG);
    EXPECT_TRUE(list.empty());

    CComPtr<ILOVField> clone;
    // A deep copy follows the same links and must report the loop by its return value, leaving the
    // out pointer null.
    EXPECT_EQ(root->Clone(VARIANT_TRUE, &clone), E_INVALIDARG);
    EXPECT_FALSE(clone);
    // Break the cycles, or the nodes would hold each other for ever.
    region->put_Child(nullptr);
    code->put_Sibling(nullptr);
}

TEST_F(LovWorld, FindChildAndSiblingStartWithTheNodeItself)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {u"Code"}}, {u"Region", {}}});
    CComPtr<ILOVField> found;
    findChild(root, CComBSTR(u"Country"), &found);
    EXPECT_EQ(found.p, root.p);
    // The pointer is released before reuse, so that the next check sees only what the next call
    // stored.
    found.Release();
    findChild(root, CComBSTR(u"country"), &found); // names compare with case
    EXPECT_FALSE(found);
    findSibling(root, CComBSTR(u"Code"), &found);
    ASSERT_TRUE(found);
    found.Release();
    findSibling(root, CComBSTR(u"Region"), &found); // a level is no sibling
    EXPECT_FALSE(found);
    // A null start node counts as an empty chain: the call succeeds and finds nothing.
    EXPECT_EQ(findChild(nullptr, CComBSTR(u"Country"), &found), S_OK);
    EXPECT_FALSE(found);
}

TEST_F(LovWorld, FindFieldInTables)
{
    CComPtr<IVELDatabase> database = makeDatabase({u"City"}, u"c", u"Orders");
    CComPtr<IVELTables> tables;
    database->get_Tables(&tables);
    struct Case
    {
        const char16_t* table;
        const char16_t* field;
        bool useAlias;
        HRESULT expected;
    };
    // Table and field names match without regard to case, unlike the node names of the tree. The
    // flag decides whether the table text is compared with the alias c or the name Orders, never
    // both: c without the flag and Orders with it each find nothing.
    const Case cases[] = {
        {u"orders", u"CITY", false, S_OK}, {u"c", u"City", false, S_FALSE}, {u"C", u"city", true, S_OK},
        {u"Orders", u"City", true, S_FALSE}, {u"", u"City", false, S_FALSE}, {u"Orders", u"Town", false, S_FALSE},
    };
    for (const Case& c : cases)
    {
        CComPtr<IVELField> field;
        // Starts as a code that no case expects, so a call that threw and stored no result cannot
        // look right.
        HRESULT hr = E_FAIL;
        EXPECT_EQ(thrownBy([&] { return findFieldInTables(tables, c.table, c.field, c.useAlias, &field); }, &hr), S_OK);
        EXPECT_EQ(hr, c.expected) << utf8(c.table) << "." << utf8(c.field);
        EXPECT_EQ(!!field, c.expected == S_OK);
    }

    // A second table of the same alias is still searched when the first lacks the field.
    CComPtr<IVELDatabase> other = makeDatabase({u"Town"}, u"c", u"Towns");
    CComPtr<IVELTables> otherTables;
    other->get_Tables(&otherTables);
    CComPtr<IVELTable> towns;
    otherTables->get_Item(0, &towns);
    tables->Add(towns);
    CComPtr<IVELField> town;
    EXPECT_EQ(findFieldInTables(tables, u"c", u"Town", true, &town), S_OK);

    CComPtr<IVELField> field;
    // An empty field name is an error and throws, whereas the empty table name above is only a
    // search without a match.
    EXPECT_EQ(thrownBy([&] { return findFieldInTables(tables, u"Orders", u"", false, &field); }), E_INVALIDARG);
    EXPECT_EQ(messages().back(), "\\nfindFieldInTables:\\nInvalid argument");
}

TEST_F(LovWorld, FindFieldInDatabase)
{
    CComPtr<IVELDatabase> database = makeDatabase({u"City"});
    CComPtr<IVELField> field;
    EXPECT_EQ(findFieldInDatabase(database, u"{C.city}", u"C", &field), S_OK);
    ASSERT_TRUE(field);
    field.Release();

    // These two failures are returned, not thrown, so they are called without thrownBy. The table
    // is looked up by alias first, and the field only once the table is found, hence the different
    // descriptions.
    EXPECT_EQ(findFieldInDatabase(database, u"{x.City}", u"x", &field), E_UNEXPECTED);
    EXPECT_EQ(takeErrorDescription(), u"lovhelper  \nFindByAlias@findFieldInDatabase:\nFail to find table x");
    EXPECT_EQ(findFieldInDatabase(database, u"{c.Town}", u"c", &field), E_UNEXPECTED);
    EXPECT_EQ(takeErrorDescription(), u"lovhelper  \nFind(bsFormulaForm...)@findFieldInDatabase:\nFail to find Field {c.Town}");
    EXPECT_EQ(messages().back(), "\\nFind(bsFormulaForm...)@findFieldInDatabase:\\nFail to find Field {c.Town}");
    EXPECT_FALSE(field);
    EXPECT_EQ(thrownBy([&] { return findFieldInDatabase(database, u"", u"c", &field); }), E_INVALIDARG);
}

TEST_F(LovWorld, TreeFromGroupFieldsSortsAndDescriptions)
{
    CComPtr<IVELFields> groups = engine<IVELFields>(CLSID_VELFields);
    CComPtr<IVELPropertyBagList> sorts = engine<IVELPropertyBagList>(CLSID_VELPropertyBagList);
    // The two lists run in parallel: the bag at a position sorts the group field at the same
    // position. The stored numbers 1, 0 and 2 must come out as ascending, unsorted and descending.
    for (auto [name, order] : {std::pair{u"Country", 1L}, std::pair{u"Region", 0L}, std::pair{u"City", 2L}})
    {
        groups->Add(dbField(name));
        CComPtr<IVELPropertyBag> bag = engine<IVELPropertyBag>(CLSID_VELPropertyBag);
        bag->put_LongValue(CComBSTR(u"LOV_Field_Sort_Type"), order);
        sorts->Add(bag);
    }
    CComPtr<ILOVField> root;
    // This overload builds the tree itself from group fields, sort bags and description lists; the
    // one taking a context fills a list of paths.
    ASSERT_EQ(buildGroupPaths(groups, sorts, nullptr, &root), S_OK);
    const std::pair<const char16_t*, LOVDSSortOrderEnum> expected[] = {
        {u"Country", LOVDSSortOrderAscending}, {u"Region", LOVDSSortOrderNoSort}, {u"City", LOVDSSortOrderDescending}};
    // Follows Child from the root, one level per expected entry. Siblings must be null here
    // because no description lists were passed, and after the third level the chain must end.
    CComPtr<ILOVField> node = root;
    for (const auto& [name, order] : expected)
    {
        ASSERT_TRUE(node);
        CComBSTR nodeName;
        node->get_Name(&nodeName);
        EXPECT_EQ(text(nodeName), name);
        LOVDSSortOrderEnum nodeOrder{};
        node->get_SortOrder(&nodeOrder);
        EXPECT_EQ(nodeOrder, order);
        CComPtr<ILOVField> sibling, child;
        node->get_Sibling(&sibling);
        EXPECT_FALSE(sibling);
        node->get_Child(&child);
        node = child;
    }
    EXPECT_FALSE(node);

    // With description lists, each level's descriptions become its Sibling chain.
    CComPtr<IVELFieldsList> lists = engine<IVELFieldsList>(CLSID_VELFieldsList);
    for (const char16_t* d : {u"CountryCode", u"RegionCode", u"CityCode"})
    {
        CComPtr<IVELFields> descriptions = engine<IVELFields>(CLSID_VELFields);
        descriptions->Add(dbField(d));
        lists->Add(descriptions);
    }
    root.Release();
    // Here the sort list is the null one, so sorts and descriptions can each be left out on their
    // own.
    ASSERT_EQ(buildGroupPaths(groups, nullptr, lists, &root), S_OK);
    CComPtr<ILOVField> code;
    findSibling(root, CComBSTR(u"CountryCode"), &code);
    EXPECT_TRUE(code);

    // No group fields: the out value is left alone.
    CComPtr<ILOVField> untouched;
    EXPECT_EQ(buildGroupPaths(engine<IVELFields>(CLSID_VELFields), nullptr, nullptr, &untouched), S_OK);
    EXPECT_FALSE(untouched);
}

TEST_F(LovWorld, NameLookupFailuresOfTheMetadata)
{
    // Country is a description in the tree but is not among the table's fields, which lets the
    // last case pass both tree lookups and fail only at the table.
    CComPtr<ILOVField> root = makeTree({{u"City", {u"Country"}}, {u"Street", {}}});
    CComPtr<IVELDatabase> database = makeDatabase({u"City", u"Street"});
    CComPtr<IVELTables> tables;
    database->get_Tables(&tables);
    struct Case
    {
        std::vector<const char16_t*> names;
        const char16_t* description;
    };
    // Each case gets one step further: Planet is no level, Street is a level but not a sibling of
    // City, and Country is a sibling without a field in the table. The descriptions are compared
    // to the letter.
    const Case cases[] = {
        {{u"Planet"}, u"lovhelper  \nfindChild@convertIVELNamesToFields:Fail to find child Planet"},
        {{u"City", u"Street"}, u"lovhelper  \nfindSibling@convertIVELNamesToFields:Fail to find Sibling: Street"},
        {{u"City", u"Country"}, u"lovhelper  \nfindFieldInTables@convertIVELNamesToFields: Cannnot find field Countryin Table c"},
    };
    for (const Case& c : cases)
    {
        CComPtr<IVELFields> fields = engine<IVELFields>(CLSID_VELFields);
        // Starts as S_OK so that the failure code checked below can only come from the call, which
        // must return it without throwing.
        HRESULT hr = S_OK;
        EXPECT_EQ(thrownBy([&] { return convertIVELNamesToFields(tables, makeNames(c.names), root, fields, true); }, &hr),
                  S_OK);
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(takeErrorDescription(), c.description) << utf8(c.description);

        // buildRowsetMeta raises the same failure with its description.
        CComPtr<IVELRowsetMetaData> meta = engine<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
        EXPECT_EQ(thrownBy([&] { return buildRowsetMeta(database, makeNames(c.names), root, meta, true); }), E_INVALIDARG);
        EXPECT_EQ(takeErrorDescription(), c.description);
    }

    CComPtr<IVELFields> fields = engine<IVELFields>(CLSID_VELFields);
    // An empty list of names is thrown as an invalid argument, unlike the failed lookups above,
    // which this function returns.
    EXPECT_EQ(thrownBy([&] { return convertIVELNamesToFields(tables, makeNames({}), root, fields, true); }), E_INVALIDARG);
    EXPECT_EQ(messages().back(), "\\npFieldNames->get_Count()@convertIVELNamesToFields:\\nInvalid argument");
    EXPECT_EQ(thrownBy([&] { return buildRowsetMeta(nullptr, makeNames({u"City"}), root, nullptr, true); }), E_POINTER);
    EXPECT_EQ(messages().back(), "\\nNULL pointer@buildRowsetMeta");
}
