// DbProperty: a named, typed driver option with its value (DbValue) and, optionally, child properties,
// so that properties form a tree. It owns its texts, its value and its children.
#pragma once

#include "dbdll/dbvalue.h"
#include "divir/wcharstring.h"

#include <cstdint>

struct DbPropertyCollection;

struct DbProperty
{
    static constexpr uint32_t kStructSize = 64;

    uint32_t structSize = kStructSize;
    char16_t* propertyName = nullptr;
    char16_t* localizedName = nullptr;
    char16_t* description = nullptr;
    uint32_t dataType = unknownValueType;
    DbValue* value = nullptr; // always one, unless it could not be allocated
    uint32_t options = 0;
    DbPropertyCollection* childProperties = nullptr;

    DbProperty();
    // A deep copy; a null source gives the default property.
    explicit DbProperty(const DbProperty* source);
    ~DbProperty();
    DbProperty(const DbProperty&) = delete;
    DbProperty& operator=(const DbProperty&) = delete;

    // Adds a deep copy of child; 10 when it could not be added.
    int32_t addChildProperty(const DbProperty* child);
    void getValueText(SWCharString& text) const;
    // The buffer (a clone, or itself to own with copy clear) as a single value of dataType.
    int32_t setValue(void* data, int16_t copy);
    // Each only for a property of its type; 11 for another.
    int32_t setStringValue(const char16_t* text);
    int32_t setBooleanValue(uint8_t flag);
    int32_t setInt32Value(uint32_t number);
    bool isValueEmpty() const;
};

bool IsDbValueEmpty(const DbValue& value);
int32_t GetConstant13();
