/*
 * Builds, copies, fills and frees a tree of typed driver options. Each property holds one DbValue,
 * and the typed setters check dataType, then pass a pointer to their argument to setValue, which
 * stores it under that type. So dataType must be set before a setter is called. Copying a property
 * also copies its child collection, and the destructor releases the texts, the value and the
 * children.
 */
#include "dbdll/dbproperty.h"

#include "dbdll/dbassert.h"
#include "dbdll/propcoll.h"
#include "dbdll/recordcopy.h"

#include <new>

namespace
{
constexpr const char kAssertSource[] = "dbproperty";
constexpr int kCopyValueAssertLine = 57;
constexpr int kDefaultValueAssertLine = 70;
constexpr int kSetValueAssertLine = 109;
constexpr int kStringTypeAssertLine = 125;
constexpr int kBooleanTypeAssertLine = 137;
constexpr int kInt32TypeAssertLine = 157;
constexpr int kGetConstantResult = 13;
} // namespace

DbProperty::DbProperty() : value(new (std::nothrow) DbValue(unknownValueType))
{
    if (!value)
        dbAssert(kAssertSource, kDefaultValueAssertLine, "value != NULL");
}

DbProperty::DbProperty(const DbProperty* source) : value(new (std::nothrow) DbValue(unknownValueType))
{
    if (!value)
        dbAssert(kAssertSource, kCopyValueAssertLine, "value != NULL");
    if (!source)
        return;
    propertyName = DupWideString(source->propertyName);
    localizedName = DupWideString(source->localizedName);
    description = DupWideString(source->description);
    dataType = source->dataType;
    // Either side may lack a value after a failed allocation; the copy then keeps what it has.
    if (value && source->value)
        value->copyFrom(source->value);
    options = source->options;
    if (source->childProperties)
        childProperties = new (std::nothrow) DbPropertyCollection(source->childProperties);
}

DbProperty::~DbProperty()
{
    dbrecord::freeText(propertyName);
    dbrecord::freeText(localizedName);
    dbrecord::freeText(description);
    delete value;
    delete childProperties;
}

int32_t DbProperty::addChildProperty(const DbProperty* child)
{
    if (!child)
        return DbResult_Done;
    if (!childProperties)
    {
        // The collection is created with the first child, so a childless property keeps a null
        // pointer.
        childProperties = new (std::nothrow) DbPropertyCollection();
        if (!childProperties)
            return DbResult_OutOfMemory;
    }
    return childProperties->add(child) ? DbResult_Done : DbResult_OutOfMemory;
}

void DbProperty::getValueText(SWCharString& text) const
{
    text = value ? value->asString() : SWCharString();
}

int32_t DbProperty::setValue(void* data, int16_t copy)
{
    // A value that could not be allocated at construction gets a second chance here.
    if (!value)
    {
        dbAssert(kAssertSource, kSetValueAssertLine, "FALSE");
        value = new (std::nothrow) DbValue(unknownValueType);
        if (!value)
            return DbResult_OutOfMemory;
    }
    value->setSingle(dataType, data, copy != 0);
    return DbResult_Done;
}

int32_t DbProperty::setStringValue(const char16_t* text)
{
    if (dataType != stringValue)
    {
        dbAssert(kAssertSource, kStringTypeAssertLine, "false");
        return DbResult_Unexpected;
    }
    // The cast only fits setValue's signature: with copy set, the caller's text is cloned.
    const int32_t result = setValue(const_cast<char16_t*>(text), 1);
    // A text that could not be cloned leaves no value behind.
    return result == DbResult_Done && text && !value->singleValue() ? DbResult_OutOfMemory : result;
}

int32_t DbProperty::setBooleanValue(uint8_t flag)
{
    if (dataType != booleanValue)
    {
        dbAssert(kAssertSource, kBooleanTypeAssertLine, "false");
        return DbResult_Unexpected;
    }
    // The value is stored as a 16-bit word, so a flag of 5 becomes 1. The word is a local, so it
    // must be cloned.
    uint16_t word = flag ? 1 : 0;
    return setValue(&word, 1);
}

int32_t DbProperty::setInt32Value(uint32_t number)
{
    if (dataType != int32sValue && dataType != int32uValue)
    {
        dbAssert(kAssertSource, kInt32TypeAssertLine, "false");
        return DbResult_Unexpected;
    }
    return setValue(&number, 1);
}

bool DbProperty::isValueEmpty() const { return !value || IsDbValueEmpty(*value); }

// Two states count as empty: the null kind, and any other kind without a value pointer.
bool IsDbValueEmpty(const DbValue& value) { return value.valueKind == DbNullValueKind || !value.value; }

int32_t GetConstant13() { return kGetConstantResult; }
