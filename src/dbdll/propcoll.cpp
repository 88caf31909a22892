/*
 * Keeps named driver properties in an owned array of pointers; an entry can carry a child
 * collection, so the whole forms a tree. Name lookups mostly come down to findIndex(), which
 * searches one level, while findProperty(), removeRecursive() and visitGroups() carry the search
 * into the children. Adding stores a deep copy at the end and replaces the array; removing shifts
 * the entries behind the gap, so indexes found earlier may no longer fit. The group functions look
 * for a named branch below each top-level entry, to run a callback on its members or merge their
 * values into another collection.
 */
#include "dbdll/propcoll.h"

#include "dbdll/dbassert.h"
#include "dbdll/dbconvert.h"
#include "dbdll/recordcopy.h"
#include "win/wide.h"

#include <new>

namespace
{
constexpr const char kAssertSource[] = "propcoll";
// Fixed arguments for dbAssert that do not follow the position of the calls in this file. Each
// tells apart one loop or check that met an unexpected entry.
constexpr int kFindNameAssertLine = 209;
constexpr int kFindLocalizedAssertLine = 220;
constexpr int kAddAllAssertLine = 337;
constexpr int kKeyValueEntryAssertLine = 437;
constexpr int kKeyValueNameAssertLine = 441;
constexpr int kKeyValueTypeAssertLine = 521;
constexpr int kMergeEntryAssertLine = 607;
constexpr int kMergeMemberAssertLine = 619;
constexpr int kGroupEntryAssertLine = 665;
constexpr int kGroupSearchAssertLine = 680;
constexpr int kGroupMemberAssertLine = 694;
constexpr int kServerTypeAssertLine = 708;

constexpr const char16_t kPreQEServerType[] = u"PreQEServerType";
constexpr const char16_t kQEConnect[] = u"QEConnect";
constexpr const char16_t kQEConnectOn[] = u"TRUE";

bool namesMatch(const char16_t* a, const char16_t* b)
{
    // _wcsicoll compares by the locale's collation and ignores case. It reports failure as
    // _NLSCMPERROR, which is not 0 and would read as a mismatch, so the plain _wcsicmp decides in
    // that case.
    const int c = _wcsicoll(a, b);
    return (c == _NLSCMPERROR ? _wcsicmp(a, b) : c) == 0;
}

bool isText(uint32_t type) { return type == stringValue || type == memoValue; }

bool convertsToText(uint32_t type)
{
    // Covers the types up to timeValue (10) and those from datetimeValue (15) to int64uValue,
    // which leaves out 11 to 14. Callers test isText() separately for types this rejects.
    return type <= timeValue || (type >= datetimeValue && type <= int64uValue);
}
} // namespace

DbPropertyCollection::DbPropertyCollection(const DbPropertyCollection* source)
{
    if (source)
        assign(*source);
}

DbPropertyCollection::~DbPropertyCollection() { clear(); }

void DbPropertyCollection::clear()
{
    // freeRecords needs the old count to know how many records to release, so the count is zeroed
    // only afterwards.
    dbrecord::freeRecords(nProperties, properties);
    nProperties = 0;
}

DbPropertyCollection& DbPropertyCollection::assign(const DbPropertyCollection& other)
{
    // Without this test clear() would release the very records that are about to be copied.
    if (&other == this)
        return *this;
    clear();
    if (other.nProperties == 0 || !other.properties)
        return *this;
    DbProperty** copies = new (std::nothrow) DbProperty*[other.nProperties]();
    if (!copies)
        return *this;
    // Null entries stay null, so the copy has the same indexes as the source. An entry that cannot
    // be allocated is null too, which is one reason why the loops over properties test each
    // pointer.
    for (uint32_t i = 0; i < other.nProperties; ++i)
        if (other.properties[i])
            copies[i] = new (std::nothrow) DbProperty(other.properties[i]);
    properties = copies;
    nProperties = other.nProperties;
    return *this;
}

int32_t DbPropertyCollection::findIndex(const char16_t* name) const
{
    if (!name || !*name)
        return -1;
    // The first pass looks at propertyName alone, so a real name wins over a display name wherever
    // it stands. If entry 0 has the localized name "Server" and entry 1 the property name
    // "Server", the answer is 1. Among equal names the lowest index wins.
    for (uint32_t i = 0; i < nProperties; ++i)
    {
        const DbProperty* p = properties[i];
        if (!p)
            dbAssert(kAssertSource, kFindNameAssertLine, "prop != NULL");
        else if (p->propertyName && namesMatch(p->propertyName, name))
            return static_cast<int32_t>(i);
    }
    // Reached only when no propertyName matched at this level.
    for (uint32_t i = 0; i < nProperties; ++i)
    {
        const DbProperty* p = properties[i];
        if (!p)
            dbAssert(kAssertSource, kFindLocalizedAssertLine, "prop != NULL");
        else if (p->localizedName && namesMatch(p->localizedName, name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t DbPropertyCollection::findIndexByNames(const char16_t* name, const char16_t* alternative) const
{
    const int32_t found = findIndex(name);
    if (found >= 0 || !alternative || !*alternative)
        return found;
    // An alternative that equals the name would repeat the search that has just failed.
    if (name && namesMatch(name, alternative))
        return -1;
    return findIndex(alternative);
}

DbProperty* DbPropertyCollection::findByNames(const char16_t* name, const char16_t* alternative) const
{
    const int32_t i = findIndexByNames(name, alternative);
    // findIndex() returns only entries it could compare, so a found index leads to a non-null
    // property.
    return i < 0 ? nullptr : properties[i];
}

DbValue* DbPropertyCollection::findValueByNames(const char16_t* name, const char16_t* alternative) const
{
    const DbProperty* p = findByNames(name, alternative);
    return p ? p->value : nullptr;
}

bool DbPropertyCollection::getValueAs(const char16_t* name, const char16_t* alternative, int32_t destinationType,
                                      void* destination, uint32_t destinationSize) const
{
    const DbValue* value = findValueByNames(name, alternative);
    // A missing property, a range, a list or a value without a buffer gives false and leaves
    // destination untouched.
    if (!value || !value->isSingle() || !value->value)
        return false;
    // The value is read as the type it holds, which a setter may have made differ from the property's.
    return ConvertDbValue(value->value, value->dataType, 0, destination, static_cast<uint32_t>(destinationType),
                          destinationSize) == DbResult_Done;
}

bool DbPropertyCollection::setValueByNames(const char16_t* name, const char16_t* alternative, const void* data)
{
    DbProperty* p = findByNames(name, alternative);
    if (!p)
        return false;
    // A property may have lost its value or been built without one, so it is made on demand with
    // the property's own type.
    if (!p->value)
        p->value = new (std::nothrow) DbValue(p->dataType);
    // The cast only serves the parameter type: with copy set, data is cloned and stays the
    // caller's. It must not point into the value being set, because setSingle() releases the old
    // buffer before it clones.
    if (p->value)
        p->value->setSingle(p->dataType, const_cast<void*>(data), true);
    return true;
}

DbProperty* DbPropertyCollection::findProperty(const char16_t* name, int16_t topLevelOnly, uint32_t* index) const
{
    // This level is searched completely before any child, so a match here hides one of the same
    // name further down.
    const int32_t i = findIndex(name);
    if (i >= 0)
    {
        if (index)
            *index = static_cast<uint32_t>(i);
        return properties[i];
    }
    // Only this top-level miss sets index to 0. A deep search that finds nothing leaves index as
    // the caller had it.
    if (topLevelOnly)
    {
        if (index)
            *index = 0;
        return nullptr;
    }
    // Depth first, in array order: the first child branch with a match ends the search. index then
    // counts within the collection that holds the match, not within this one.
    for (uint32_t k = 0; k < nProperties; ++k)
        if (properties[k] && properties[k]->childProperties)
            if (DbProperty* found = properties[k]->childProperties->findProperty(name, 0, index))
                return found;
    return nullptr;
}

DbValue* DbPropertyCollection::findPropertyValue(const char16_t* name, int16_t topLevelOnly) const
{
    const DbProperty* p = findProperty(name, topLevelOnly);
    return p ? p->value : nullptr;
}

int32_t DbPropertyCollection::add(const DbProperty* property)
{
    if (!property)
        return 0;
    // The new record is expected to bring a value object of its own, which is filled further down;
    // without it the entry is given up.
    DbProperty* copy = new (std::nothrow) DbProperty();
    if (!copy || !copy->value)
    {
        delete copy;
        return 0;
    }
    // Both allocations are done before the collection is touched, so a return of 0 leaves it
    // unchanged. The array grows by exactly one slot, and every add() copies all the pointers.
    DbProperty** grown = new (std::nothrow) DbProperty*[nProperties + 1];
    if (!grown)
    {
        delete copy;
        return 0;
    }
    for (uint32_t i = 0; i < nProperties; ++i)
        grown[i] = properties[i];
    grown[nProperties] = copy;
    // Only the pointer array is released, not the records. property may therefore be an entry of
    // this same collection and can still be read below.
    delete[] properties;
    properties = grown;
    ++nProperties;

    copy->propertyName = DupWideString(property->propertyName);
    copy->localizedName = DupWideString(property->localizedName);
    copy->description = DupWideString(property->description);
    copy->dataType = property->dataType;
    copy->options = property->options;
    if (property->childProperties)
        copy->childProperties = new (std::nothrow) DbPropertyCollection(property->childProperties);
    // An empty source value is not copied; the entry then keeps the value it was created with,
    // while dataType above still comes from the source.
    if (property->value && !IsDbValueEmpty(*property->value))
        copy->value->copyFrom(property->value);
    return 1;
}

int32_t DbPropertyCollection::addAll(const DbPropertyCollection& other)
{
    if (!other.properties || other.nProperties == 0)
        return 0;
    // The count is taken first: adding a collection to itself copies what it held, once.
    const uint32_t count = other.nProperties;
    // other.properties is read anew on each turn, because add() replaces that array when other is
    // this collection. With 3 entries added to themselves the loop stops at 3 and leaves 6, where
    // testing nProperties would chase its own growth.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!other.properties[i])
            dbAssert(kAssertSource, kAddAllAssertLine, "prop != NULL");
        else
            add(other.properties[i]);
    }
    // The result is 0 whether or not entries were added, unlike the 1 that add() gives for
    // success.
    return 0;
}

int32_t DbPropertyCollection::addProperty(const char16_t* name, const char16_t* localizedName,
                                          const char16_t* description, uint32_t type, uint32_t options,
                                          const DbValue* value)
{
    DbProperty property;
    property.propertyName = DupWideString(name);
    property.localizedName = DupWideString(localizedName);
    property.description = DupWideString(description);
    property.dataType = type;
    property.options = options;
    // The value the local was created with is released first, or it would be lost when the pointer
    // is replaced. A given value keeps its own type, which may differ from the property's.
    delete property.value;
    property.value = value ? new (std::nothrow) DbValue(value) : new (std::nothrow) DbValue(type);
    // add() makes its own deep copy, so the local and its strings end with this method.
    return add(&property);
}

// index must be below nProperties; it is not checked here. Taking index 1 of 4 moves entries 2 and
// 3 to 1 and 2 and leaves a count of 3. The array keeps its size, and the caller now owns the
// record.
DbProperty* DbPropertyCollection::takeAt(uint32_t index)
{
    DbProperty* taken = properties[index];
    for (uint32_t i = index + 1; i < nProperties; ++i)
        properties[i - 1] = properties[i];
    --nProperties;
    return taken;
}

DbProperty* DbPropertyCollection::detach(const char16_t* name, const char16_t* alternative)
{
    const int32_t i = findIndexByNames(name, alternative);
    return i < 0 ? nullptr : takeAt(static_cast<uint32_t>(i));
}

// A name that is not found makes detach() return null, which delete ignores.
void DbPropertyCollection::remove(const char16_t* name, const char16_t* alternative) { delete detach(name, alternative); }

bool DbPropertyCollection::removeRecursive(const char16_t* name)
{
    // Removes at most one property, with its whole branch. This level goes first, then the
    // children depth first, the same order in which findProperty() would meet it.
    const int32_t i = findIndex(name);
    if (i >= 0)
    {
        delete takeAt(static_cast<uint32_t>(i));
        return true;
    }
    for (uint32_t k = 0; k < nProperties; ++k)
        if (properties[k] && properties[k]->childProperties && properties[k]->childProperties->removeRecursive(name))
            return true;
    return false;
}

bool DbPropertyCollection::hasPreQEServerType() const
{
    for (uint32_t i = 0; i < nProperties; ++i)
    {
        const DbProperty* p = properties[i];
        // Unlike findIndex(), this compares with exact case, looks at propertyName only and stays
        // on this level.
        if (!p)
            dbAssert(kAssertSource, kServerTypeAssertLine, "prop != NULL");
        else if (p->propertyName && wcscmp(p->propertyName, kPreQEServerType) == 0)
            return true;
    }
    return false;
}

bool DbPropertyCollection::isQEConnect() const
{
    const int32_t i = findIndex(kQEConnect);
    if (i < 0)
        return false;
    const DbValue* value = properties[i]->value;
    // The name may match in any case, but the value must be text and exactly "TRUE"; "true" or a
    // boolean value does not count.
    return value && value->isSingle() && value->value && isText(value->dataType) &&
           wcscmp(static_cast<const char16_t*>(value->value), kQEConnectOn) == 0;
}

SWCharString& DbPropertyCollection::toKeyValueText(SWCharString& out, const SWCharString& exclusions) const
{
    // exclusions must be a different string from out, which is emptied before the list is read.
    out.clear();
    // Semicolons around the list and around each key make the substring test match whole names
    // only. The list "UID;PWD" becomes ";UID;PWD;", which contains ";PWD;" but not ";WD;".
    // Upper-casing both sides ignores case.
    SWCharString excluded = SWCharString(u";") + exclusions + u";";
    excluded.toUpper();
    for (uint32_t i = 0; i < nProperties; ++i)
    {
        const DbProperty* p = properties[i];
        if (!p)
        {
            dbAssert(kAssertSource, kKeyValueEntryAssertLine, "prop != NULL");
            continue;
        }
        if (!p->propertyName || !*p->propertyName)
        {
            dbAssert(kAssertSource, kKeyValueNameAssertLine, "FALSE");
            continue;
        }
        if (!exclusions.isEmpty())
        {
            SWCharString key = SWCharString(u";") + p->propertyName + u";";
            key.toUpper();
            if (excluded.contains(key))
                continue;
        }
        // The separator depends on what out already holds, and item is appended only when it is
        // complete, so a skipped property leaves no stray semicolon. A text value x for A followed
        // by an empty B gives "A=x;B=".
        SWCharString item = out.isEmpty() ? SWCharString() : SWCharString(u";");
        item += p->propertyName;
        item += u'=';
        const DbValue* value = p->value;
        if (!value || IsDbValueEmpty(*value))
        {
            out += item;
            continue;
        }
        // Ranges, lists and field or parameter descriptions have no key=value form and are passed
        // over without an assertion.
        if (!value->isSingle())
            continue;
        if (convertsToText(value->dataType))
        {
            void* text = nullptr;
            // A failed conversion leaves just the name and the equals sign, the same as an empty
            // value.
            if (ConvertDbValueToNewString(value->value, value->dataType, 0, &text, stringValue) == DbResult_Done)
                item += static_cast<const char16_t*>(text);
            FreeDbString(static_cast<char16_t*>(text));
        }
        else if (isText(value->dataType))
            item += static_cast<const char16_t*>(value->value);
        else
        {
            dbAssert(kAssertSource, kKeyValueTypeAssertLine, "FALSE");
            continue;
        }
        out += item;
    }
    return out;
}

// Calls visit with the children of at most one matching group per top-level entry and returns
// whether there was any. The names of the top-level entries themselves are not compared. An empty
// or null groupName matches nothing.
template <class Visit>
bool DbPropertyCollection::visitGroups(const char16_t* groupName, int assertLine, Visit visit) const
{
    bool found = false;
    const uint32_t count = nProperties;
    // visit may change this very collection. The fixed count keeps entries added meanwhile out of
    // the walk, and the second test stops it if the collection shrinks.
    for (uint32_t i = 0; i < count && i < nProperties; ++i)
    {
        const DbProperty* top = properties[i];
        if (!top)
        {
            dbAssert(kAssertSource, assertLine, "prop != NULL");
            continue;
        }
        const DbPropertyCollection* members = top->childProperties;
        if (!members)
            continue;
        const DbProperty* group = nullptr;
        const int32_t at = members->findIndex(groupName);
        // A direct child with the name settles the search, even if it has no children and so gives
        // nothing to visit; deeper levels are tried only when no direct child matches.
        if (at >= 0)
            group = members->properties[at];
        else
            for (uint32_t k = 0; k < members->nProperties && !group; ++k)
            {
                const DbProperty* member = members->properties[k];
                if (!member)
                    dbAssert(kAssertSource, kGroupSearchAssertLine, "property != NULL");
                else if (member->childProperties)
                    group = member->childProperties->findProperty(groupName, 0);
            }
        if (group && group->childProperties)
        {
            found = true;
            visit(*group->childProperties);
        }
    }
    return found;
}

void DbPropertyCollection::forEachInGroup(void (*function)(DbProperty* property, uint64_t context), uint64_t context,
                                          const char16_t* groupName) const
{
    const bool found = visitGroups(groupName, kGroupEntryAssertLine, [&](const DbPropertyCollection& group) {
        for (uint32_t i = 0; i < group.nProperties; ++i)
        {
            if (!group.properties[i])
                dbAssert(kAssertSource, kGroupMemberAssertLine, "property != NULL");
            else
                function(group.properties[i], context);
        }
    });
    // A group that exists but has no members still counts as found, so the fallback does not run
    // for it.
    if (found)
        return;
    // Without a matching group, which includes a null or empty groupName, the callback gets this
    // collection's own entries, one level deep.
    for (uint32_t i = 0; i < nProperties; ++i)
        if (properties[i])
            function(properties[i], context);
}

DbPropertyCollection& DbPropertyCollection::mergeGroupInto(DbPropertyCollection& target, const char16_t* groupName)
{
    visitGroups(groupName, kMergeEntryAssertLine, [&](const DbPropertyCollection& group) {
        for (uint32_t i = 0; i < group.nProperties; ++i)
        {
            const DbProperty* member = group.properties[i];
            if (!member)
            {
                dbAssert(kAssertSource, kMergeMemberAssertLine, "property != NULL");
                continue;
            }
            // Groups are merged in the order of the top-level entries, so for a name that occurs
            // in two of them the later value remains.
            const int32_t at = target.findIndex(member->propertyName);
            DbProperty* entry = at >= 0 ? target.properties[at] : nullptr;
            if (entry)
            {
                // An entry already in target keeps its names, description, options and property
                // type; only its value is replaced. A member without a value makes it a null
                // value.
                if (entry->value)
                    entry->value->copyFrom(member->value);
                else
                    entry->value = new (std::nothrow) DbValue(member->value);
            }
            else
                target.addProperty(member->propertyName, member->localizedName, member->description, member->dataType,
                                   member->options, member->value);
        }
    });
    // Returns the collection the groups came from, not target.
    return *this;
}
