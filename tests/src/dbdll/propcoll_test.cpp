/*
 * Checks DbProperty and DbPropertyCollection: lookup by name, nesting, copying, typed values, text
 * output and work on named groups. Adding a property stores a copy, so the tests build properties
 * on the stack or in unique_ptr and keep ownership of the originals. It follows that a subtree
 * must be complete before it is added to its parent. Most lookups ignore case, but the
 * PreQEServerType and QEConnect checks do not.
 */
#include "dbdll/textutil.h"
#include "dbdll/propcoll.h"
#include "dbdll/valuebuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The property has a type but no value yet. The caller owns it, even after it has been added
// somewhere, since adding copies it.
DbProperty* property(const char16_t* name, uint32_t type, const char16_t* localized = nullptr)
{
    DbProperty* p = new DbProperty();
    p->propertyName = DupWideString(name);
    p->localizedName = DupWideString(localized);
    p->dataType = type;
    return p;
}

void addText(DbPropertyCollection& c, const char16_t* name, const char16_t* value)
{
    DbProperty p;
    p.propertyName = DupWideString(name);
    // The type has to be set before the value, because the setter answers 11 and stores nothing
    // when the declared type is another one.
    p.dataType = stringValue;
    p.setStringValue(value);
    c.add(&p);
}

void addInt(DbPropertyCollection& c, const char16_t* name, int32_t value)
{
    DbProperty p;
    p.propertyName = DupWideString(name);
    p.dataType = int32sValue;
    p.setInt32Value(static_cast<uint32_t>(value));
    // The collection keeps a copy, so p may be destroyed on return.
    c.add(&p);
}

// The index is not checked; it must be below nProperties.
std::u16string nameAt(const DbPropertyCollection& c, uint32_t i) { return c.properties[i]->propertyName; }
} // namespace

TEST(DbPropertyCollection, LookupsByNameAndLocalizedName)
{
    DbPropertyCollection c;
    c.addProperty(u"Server", u"Serveur", nullptr, stringValue, 0);
    c.addProperty(u"Database", u"Server Name", nullptr, stringValue, 0);
    EXPECT_EQ(c.findIndex(u"server"), 0);
    // Names and localized names are both searched without regard to case: "SERVER NAME" matches
    // the localized name of the second property, hence 1.
    EXPECT_EQ(c.findIndex(u"SERVER NAME"), 1);
    EXPECT_EQ(c.findIndex(u"serveur"), 0);
    EXPECT_EQ(c.findIndex(u""), -1);
    EXPECT_EQ(c.findIndex(nullptr), -1);
    // The second name is tried when the first is not found.
    EXPECT_EQ(c.findIndexByNames(u"Host", u"database"), 1);
    EXPECT_EQ(c.findIndexByNames(u"Host", u"HOST"), -1);
    EXPECT_EQ(c.findByNames(u"Host", nullptr), nullptr);
    // The property was added without a value and is still found here, so a non-null result does
    // not mean that there is content.
    EXPECT_NE(c.findValueByNames(u"Database", nullptr), nullptr);
}

TEST(DbPropertyCollection, TreeLookupAndRecursiveRemoval)
{
    DbPropertyCollection c;
    std::unique_ptr<DbProperty> top(property(u"Top", stringValue));
    std::unique_ptr<DbProperty> middle(property(u"Middle", stringValue));
    std::unique_ptr<DbProperty> first(property(u"First", stringValue));
    std::unique_ptr<DbProperty> deep(property(u"Deep", int32sValue));
    // The tree is filled from the bottom up. Each add copies the child as it is at that moment, so
    // a child given to middle after middle went into top would not reach the collection.
    EXPECT_EQ(middle->addChildProperty(first.get()), 0);
    EXPECT_EQ(middle->addChildProperty(deep.get()), 0);
    EXPECT_EQ(top->addChildProperty(middle.get()), 0);
    c.add(top.get());

    uint32_t index = 99;
    // With 1 the search does not get down to Deep, which sits two levels below Top; with 0 it
    // covers the whole tree.
    EXPECT_EQ(c.findProperty(u"deep", 1, &index), nullptr);
    // A miss sets the index to 0, which is also a valid position, so the returned pointer must be
    // tested first.
    EXPECT_EQ(index, 0u);
    const DbProperty* found = c.findProperty(u"deep", 0, &index);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::u16string(found->propertyName), u"Deep");
    // The index counts within the parent's own children: Deep comes after First in Middle.
    EXPECT_EQ(index, 1u);
    EXPECT_NE(c.findPropertyValue(u"Deep", 0), nullptr);

    EXPECT_TRUE(c.removeRecursive(u"Deep"));
    EXPECT_EQ(c.findProperty(u"Deep", 0), nullptr);
    EXPECT_FALSE(c.removeRecursive(u"Deep"));
}

TEST(DbPropertyCollection, AddCopiesAndRemoveTakesTheFirst)
{
    DbPropertyCollection c;
    addText(c, u"User", u"first");
    // Names need not be unique; a second property of the same name is appended.
    addText(c, u"User", u"second");
    ASSERT_EQ(c.nProperties, 2u);
    SWCharString text;
    c.properties[0]->getValueText(text);
    EXPECT_EQ(text, u"first");
    c.remove(u"User", nullptr);
    ASSERT_EQ(c.nProperties, 1u);
    c.properties[0]->getValueText(text);
    EXPECT_EQ(text, u"second");

    // Unlike remove, detach hands the property to the caller, who must delete it.
    DbProperty* detached = c.detach(u"User", nullptr);
    ASSERT_NE(detached, nullptr);
    delete detached;
    EXPECT_EQ(c.nProperties, 0u);
    EXPECT_NE(c.properties, nullptr); // the array keeps its storage until clear
    c.clear();
    EXPECT_EQ(c.properties, nullptr);
    // Null is accepted and adds nothing, as the count of 4 further down confirms.
    EXPECT_EQ(c.add(nullptr), 0);

    DbPropertyCollection other;
    addText(other, u"A", u"a");
    addInt(other, u"B", 2);
    c.addAll(other);
    // The collection grows while it is being read, so the number to copy has to be fixed
    // beforehand: A, B becomes A, B, A, B.
    c.addAll(c); // adds what it held, once
    EXPECT_EQ(c.nProperties, 4u);
    EXPECT_EQ(nameAt(c, 3), u"B");
}

TEST(DbPropertyCollection, CopiesAndAssignment)
{
    DbPropertyCollection c;
    addText(c, u"Server", u"alpha");
    c.properties[0]->childProperties = new DbPropertyCollection();
    addInt(*c.properties[0]->childProperties, u"Port", 1521);
    const DbPropertyCollection copy(&c);
    ASSERT_EQ(copy.nProperties, 1u);
    // The copy goes all the way down: the property, its child collection and the Port value within
    // are separate objects.
    EXPECT_NE(copy.properties[0], c.properties[0]);
    EXPECT_NE(copy.properties[0]->childProperties, c.properties[0]->childProperties);
    EXPECT_EQ(copy.properties[0]->childProperties->properties[0]->value->asInt32(0), 1521u);

    c.assign(c); // onto itself: kept
    ASSERT_EQ(c.nProperties, 1u);
    SWCharString text;
    c.properties[0]->getValueText(text);
    EXPECT_EQ(text, u"alpha");

    DbPropertyCollection target;
    addText(target, u"Old", u"x");
    // Assignment replaces what was there, so Old is gone and the count is 1, not 2.
    target.assign(copy);
    ASSERT_EQ(target.nProperties, 1u);
    EXPECT_EQ(nameAt(target, 0), u"Server");
}

TEST(DbPropertyCollection, TypedValuesAreReadAsTheTypeTheyHold)
{
    DbPropertyCollection c;
    addInt(c, u"Port", 1521);
    // A value whose type differs from the property's declared one.
    DbProperty* p = c.properties[0];
    // Declared and stored type now disagree. Reading has to go by the stored one, since an integer
    // taken for text would be followed as a pointer.
    p->dataType = stringValue;
    int32_t port = 0;
    EXPECT_TRUE(c.getValueAs(u"Port", nullptr, int32sValue, &port, sizeof port));
    EXPECT_EQ(port, 1521);
    char16_t text[8] = {};
    // The size is in bytes, not characters: 16 here, of which "1521" and its terminator need 10.
    EXPECT_TRUE(c.getValueAs(u"Port", nullptr, stringValue, text, sizeof text));
    EXPECT_EQ(std::u16string(text), u"1521");
    EXPECT_FALSE(c.getValueAs(u"Missing", nullptr, int32sValue, &port, sizeof port));

    // setValueByNames gets a bare address without a type, so the declared type is made to fit the
    // int32_t again.
    p->dataType = int32sValue;
    const int32_t next = 1522;
    EXPECT_TRUE(c.setValueByNames(u"port", nullptr, &next));
    EXPECT_EQ(p->value->asInt32(0), 1522u);
    EXPECT_FALSE(c.setValueByNames(u"none", nullptr, &next));
}

TEST(DbProperty, TypedSettersOnlyForTheirType)
{
    DbProperty text;
    text.dataType = stringValue;
    EXPECT_EQ(text.setStringValue(u"abc"), 0);
    // The refused setter leaves the value alone, as the text read below still being "abc" shows.
    EXPECT_EQ(text.setBooleanValue(1), 11);
    SWCharString value;
    text.getValueText(value);
    EXPECT_EQ(value, u"abc");
    EXPECT_EQ(text.setInt32Value(3), 11);

    DbProperty flag;
    flag.dataType = booleanValue;
    EXPECT_TRUE(flag.isValueEmpty());
    EXPECT_EQ(flag.setBooleanValue(7), 0);
    // Any non-zero number is stored as 1, in a 16-bit boolean.
    EXPECT_EQ(*static_cast<uint16_t*>(flag.value->singleValue()), 1);
    EXPECT_FALSE(flag.isValueEmpty());
    EXPECT_EQ(flag.setStringValue(u"x"), 11);
    EXPECT_EQ(GetConstant13(), 13);
    EXPECT_EQ(text.addChildProperty(nullptr), 0);

    const DbProperty copy(&text);
    copy.getValueText(value);
    EXPECT_EQ(value, u"abc");
    EXPECT_NE(copy.value->singleValue(), text.value->singleValue());
}

TEST(DbPropertyCollection, ServerTypeAndQEConnect)
{
    DbPropertyCollection c;
    c.addProperty(u"preqeservertype", nullptr, nullptr, stringValue, 0);
    // This check is case-sensitive, unlike findIndex: the lower-case name does not count.
    EXPECT_FALSE(c.hasPreQEServerType());
    c.addProperty(u"PreQEServerType", nullptr, nullptr, stringValue, 0);
    EXPECT_TRUE(c.hasPreQEServerType());

    struct Case { const char16_t* value; bool on; };
    // Only the exact text TRUE switches it on; "True" and an empty text do not.
    for (const Case& k : {Case{u"TRUE", true}, Case{u"True", false}, Case{u"", false}})
    {
        DbPropertyCollection q;
        addText(q, u"QEConnect", k.value);
        EXPECT_EQ(q.isQEConnect(), k.on) << SWCharString(k.value).toUtf8();
    }
    DbPropertyCollection noValue;
    noValue.addProperty(u"QEConnect", nullptr, nullptr, stringValue, 0);
    EXPECT_FALSE(noValue.isQEConnect());
    DbPropertyCollection range;
    char16_t on[] = u"TRUE";
    const DbValue bound(stringValue, on, true);
    const DbValue rangeValue(stringValue, &bound, true, &bound, true);
    // A range is not a single text, so it counts as off even though both of its bounds are TRUE.
    range.addProperty(u"QEConnect", nullptr, nullptr, stringValue, 0, &rangeValue);
    EXPECT_FALSE(range.isQEConnect());
}

TEST(DbPropertyCollection, KeyValueTextWithExclusions)
{
    DbPropertyCollection c;
    addText(c, u"Server", u"alpha");
    addText(c, u"Password", u"secret");
    addInt(c, u"Port", 1521);
    c.addProperty(u"N", nullptr, nullptr, stringValue, 0);
    SWCharString out;
    // Excluded names are matched without regard to case and separated by semicolons, as in the
    // last call. A property without a value still gives "N=", and no semicolon follows the last
    // pair.
    EXPECT_EQ(c.toKeyValueText(out, u"password"), u"Server=alpha;Port=1521;N=");
    EXPECT_EQ(c.toKeyValueText(out, u""), u"Server=alpha;Password=secret;Port=1521;N=");
    EXPECT_EQ(c.toKeyValueText(out, u"server;port;n;password"), u"");
}

namespace
{
// The visitor is a plain function whose one extra argument is a number, so it collects its results
// here. The list has to be cleared before each walk.
std::vector<std::u16string> g_visited;
void visit(DbProperty* p, uint64_t context)
{
    // The context is written as a single digit, which works for 0 to 9: User with context 1 gives
    // "User#1".
    g_visited.push_back(std::u16string(p->propertyName) + u"#" + static_cast<char16_t>(u'0' + context));
}
} // namespace

TEST(DbPropertyCollection, GroupsVisitedAndMerged)
{
    // Top { Logon { User, Password } }, Other { }
    DbPropertyCollection c;
    std::unique_ptr<DbProperty> top(property(u"Top", stringValue));
    std::unique_ptr<DbProperty> logon(property(u"Logon", stringValue));
    DbPropertyCollection members;
    addText(members, u"User", u"sa");
    addText(members, u"Password", u"pw");
    // The members are copied into a collection of logon's own, before logon itself is copied into
    // top.
    logon->childProperties = new DbPropertyCollection(&members);
    top->addChildProperty(logon.get());
    c.add(top.get());
    c.addProperty(u"Other", nullptr, nullptr, stringValue, 0);

    g_visited.clear();
    // The group is found below Top and without regard to case; its members are visited, not the
    // group itself.
    c.forEachInGroup(visit, 1, u"logon");
    EXPECT_EQ(g_visited, (std::vector<std::u16string>{u"User#1", u"Password#1"}));
    g_visited.clear();
    c.forEachInGroup(visit, 2, u"NoSuchGroup");
    // When no group has the name, the top-level properties are visited instead, without going down
    // into Top.
    EXPECT_EQ(g_visited, (std::vector<std::u16string>{u"Top#2", u"Other#2"}));

    DbPropertyCollection target;
    addText(target, u"user", u"old");
    // A member whose name exists in the target, in any case, overwrites that value, and others are
    // appended: user becomes "sa", Password is added. The source is returned so that calls can be
    // chained.
    EXPECT_EQ(&c.mergeGroupInto(target, u"Logon"), &c);
    ASSERT_EQ(target.nProperties, 2u);
    SWCharString text;
    target.properties[0]->getValueText(text);
    EXPECT_EQ(text, u"sa");
    EXPECT_EQ(nameAt(target, 1), u"Password");
}
