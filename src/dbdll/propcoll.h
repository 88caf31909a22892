// DbPropertyCollection: an owned array of owned DbProperty records with lookups by name or localized
// name (letter case ignored), optionally through the whole tree of child properties, deep-copying
// insertion, removal, typed reads and the name=value rendering of a connection. One thread at a time.
#pragma once

#include "dbdll/dbproperty.h"
#include "divir/wcharstring.h"

#include <cstdint>

struct DbPropertyCollection
{
    static constexpr uint32_t kStructSize = 16;

    uint32_t structSize = kStructSize;
    uint32_t nProperties = 0;
    DbProperty** properties = nullptr;

    DbPropertyCollection() = default;
    // A deep copy; null or empty gives the empty collection.
    explicit DbPropertyCollection(const DbPropertyCollection* source);
    ~DbPropertyCollection();
    DbPropertyCollection(const DbPropertyCollection&) = delete;
    DbPropertyCollection& operator=(const DbPropertyCollection&) = delete;

    // First by propertyName, then by localizedName; -1 when absent or for an empty name.
    int32_t findIndex(const char16_t* name) const;
    int32_t findIndexByNames(const char16_t* name, const char16_t* alternative) const;
    DbProperty* findByNames(const char16_t* name, const char16_t* alternative) const;
    DbValue* findValueByNames(const char16_t* name, const char16_t* alternative) const;
    // The property's single value converted from the type it holds into the destination.
    bool getValueAs(const char16_t* name, const char16_t* alternative, int32_t destinationType, void* destination,
                    uint32_t destinationSize) const;
    bool setValueByNames(const char16_t* name, const char16_t* alternative, const void* data);
    // Searches the child collections too unless topLevelOnly is set; index receives the position in the
    // collection where the property was found.
    DbProperty* findProperty(const char16_t* name, int16_t topLevelOnly, uint32_t* index = nullptr) const;
    DbValue* findPropertyValue(const char16_t* name, int16_t topLevelOnly) const;

    // Appends a deep copy: 1, or 0 when there is no property or no memory.
    int32_t add(const DbProperty* property);
    int32_t addAll(const DbPropertyCollection& other);
    int32_t addProperty(const char16_t* name, const char16_t* localizedName, const char16_t* description,
                        uint32_t type, uint32_t options, const DbValue* value = nullptr);
    // Replaces the content by a deep copy of other's; assigning a collection to itself keeps it.
    DbPropertyCollection& assign(const DbPropertyCollection& other);
    void clear();
    // Takes the property out (the caller owns it); none when not found.
    DbProperty* detach(const char16_t* name, const char16_t* alternative);
    void remove(const char16_t* name, const char16_t* alternative);
    bool removeRecursive(const char16_t* name);

    bool hasPreQEServerType() const;
    bool isQEConnect() const;
    // "name=value" pairs separated by ";", without the names in the ";"-separated exclusion list.
    SWCharString& toKeyValueText(SWCharString& out, const SWCharString& exclusions) const;
    void forEachInGroup(void (*function)(DbProperty* property, uint64_t context), uint64_t context,
                        const char16_t* groupName) const;
    DbPropertyCollection& mergeGroupInto(DbPropertyCollection& target, const char16_t* groupName);

private:
    DbProperty* takeAt(uint32_t index);
    // The child collection of each group named groupName (see forEachInGroup), in order.
    template <class Visit>
    bool visitGroups(const char16_t* groupName, int assertLine, Visit visit) const;
};
