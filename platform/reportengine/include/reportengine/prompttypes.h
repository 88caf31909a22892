// The enumerations of the prompt model and of the engine's fields, with the numbers the prompt groups
// carry. ParameterValueType_Currency is 1: the one number the other types leave free.
#pragma once

#include "win/types.h"

enum ParameterValueType : LONG
{
    ParameterValueType_Number = 0,
    ParameterValueType_Currency = 1,
    ParameterValueType_Boolean = 2,
    ParameterValueType_Date = 3,
    ParameterValueType_String = 4,
    ParameterValueType_DateTime = 5,
    ParameterValueType_Time = 6,
};

enum ParameterSortingType : LONG
{
    ParameterSortingType_NoSort = 0,
    ParameterSortingType_Ascending = 1,
    ParameterSortingType_Descending = 2,
    ParameterSortingType_NumericalAscending = 3,
    ParameterSortingType_NumericalDescending = 4,
    ParameterSortingType_DateTimeAscending = 5,
    ParameterSortingType_DateTimeDescending = 6,
};

// The value type of an engine field. 14 is the blob type, which has no prompt.
enum KtFieldValueTypeEnum : LONG
{
    int8sField = 0,
    int8uField = 1,
    int16sField = 2,
    int16uField = 3,
    int32sField = 4,
    int32uField = 5,
    numberField = 6,
    currencyField = 7,
    booleanField = 8,
    dateField = 9,
    timeField = 10,
    stringField = 11,
    transientMemoField = 12,
    persistentMemoField = 13,
    blobField = 14,
    dateTimeField = 15,
    decimalField = 16,
    int64sField = 17,
    int64uField = 18,
};
