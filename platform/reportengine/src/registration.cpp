// The report engine's classes in the process class table, registered when the library is loaded and
// revoked when it is unloaded, so that CoCreateInstance finds them in any process that links it.
#include "objects.h"
#include "engineobjects.h"

#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/converter.h"
#include "reportengine/database.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/lists.h"
#include "reportengine/lovfield.h"
#include "reportengine/prompts.h"
#include "reportengine/propertybag.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/serializer.h"
#include "reportengine/strings.h"
#include "reportengine/values.h"
#include "reportengine/querydefinition.h"
#include "reportengine/reportdocument.h"
#include "reportengine/rowset.h"

#include "com/activation.h"
#include "com/classfactory.h"

namespace reportengine
{
// The body is empty because only the reference matters: a program that names this function depends
// on the library at link time, so the library is loaded and its load-time registration runs.
__attribute__((visibility("default"))) void linkReportEngineClasses() {}

namespace
{
// One row of the class table. The factory is stored by value, so it lives as long as the array
// does, and its address can be handed to the process class table without any allocation or
// release.
struct Registered
{
    // The id is held by address and read through the pointer when the loops below register or
    // revoke the entry.
    const CLSID* clsid;
    com::StaticClassFactory factory;
};

// The single list behind both registration and revocation: a class added here is covered by both
// loops with no further change. The array is not const because registration is given the address
// of each factory as a pointer to non-const. Its size is fixed, so those addresses stay valid
// while the library is loaded.
Registered g_classes[] = {
    {&CLSID_PromptGroups, com::StaticClassFactory(makePromptGroups)},
    {&CLSID_PromptGroup, com::StaticClassFactory(makePromptGroup)},
    {&CLSID_Prompts, com::StaticClassFactory(makePrompts)},
    {&CLSID_Prompt, com::StaticClassFactory(makePrompt)},
    {&CLSID_PromptPickList, com::StaticClassFactory(makePromptPickList)},
    {&CLSID_PromptPickListColumn, com::StaticClassFactory(makePromptPickListColumn)},
    {&CLSID_Values, com::StaticClassFactory(makeValues)},
    {&CLSID_DiscreteValue, com::StaticClassFactory(makeDiscreteValue)},
    {&CLSID_RangeValue, com::StaticClassFactory(makeRangeValue)},
    {&CLSID_PromptValueConverter, com::StaticClassFactory(makePromptValueConverter)},
    {&CLSID_VELPropertyBag, com::StaticClassFactory(makePropertyBag)},
    {&CLSID_VELConnectionInfo, com::StaticClassFactory(makeConnectionInfo)},
    {&CLSID_VELConnectionInfos, com::StaticClassFactory(makeConnectionInfos)},
    {&CLSID_VELValues, com::StaticClassFactory(makeVELValues)},
    {&CLSID_VELValue, com::StaticClassFactory(makeVELValue)},
    {&CLSID_VELRangeValue, com::StaticClassFactory(makeVELRangeValue)},
    {&CLSID_VELParameterField, com::StaticClassFactory(makeParameterField)},
    {&CLSID_VELFields, com::StaticClassFactory(makeFields)},
    {&CLSID_VELDBField, com::StaticClassFactory(makeDBField)},
    {&CLSID_VELStrings, com::StaticClassFactory(makeStrings)},
    {&CLSID_VELFieldsList, com::StaticClassFactory(makeFieldsList)},
    {&CLSID_VELPropertyBagList, com::StaticClassFactory(makePropertyBagList)},
    {&CLSID_LOVField, com::StaticClassFactory(makeLOVField)},
    {&CLSID_VELGroupPath, com::StaticClassFactory(makeGroupPath)},
    {&CLSID_VELRowsetMetaData, com::StaticClassFactory(makeRowsetMetaData)},
    {&CLSID_VELTable, com::StaticClassFactory(makeTable)},
    {&CLSID_VELTables, com::StaticClassFactory(makeTables)},
    {&CLSID_VELDatabase, com::StaticClassFactory(makeDatabase)},
    {&CLSID_KTXmlSerializer, com::StaticClassFactory(makeXmlSerializer)},
    {&CLSID_VELMemoryStream, com::StaticClassFactory(makeMemoryStream)},
    {&CLSID_VELObjectCreator, com::StaticClassFactory(makeObjectCreator)},
    // The report document and what it reads and hands out.
    {&CLSID_VELReportDocument, com::StaticClassFactory(makeReportDocument)},
    {&CLSID_VELReportOptions, com::StaticClassFactory(makeReportOptions)},
    {&CLSID_VELQueryDefinition, com::StaticClassFactory(makeQueryDefinition)},
    {&CLSID_VELQueryJoin, com::StaticClassFactory(makeQueryJoin)},
    {&CLSID_VELQueryJoinLink, com::StaticClassFactory(makeQueryJoinLink)},
    {&CLSID_VELTableJoin, com::StaticClassFactory(makeTableJoin)},
    {&CLSID_VELGroup, com::StaticClassFactory(makeGroup)},
    {&CLSID_VELFieldObject, com::StaticClassFactory(makeFieldObject)},
    {&CLSID_VELRecordBatch, com::StaticClassFactory(makeRecordBatch)},
    {&CLSID_VELRecordBatches, com::StaticClassFactory(makeRecordBatches)},
    {&CLSID_VELRowset, com::StaticClassFactory(makeRowset)},
    {&CLSID_VELCompositeCursor, com::StaticClassFactory(makeCompositeCursor)},
};

// The loader runs this when it loads the library; for a program linked against the library that is
// before main. No caller has to initialise the engine first.
__attribute__((constructor)) void registerReportEngineClasses()
{
    // The loop variable must be a reference. With a copy, the address passed on would be that of a
    // local factory that is gone after the iteration, and a later activation would follow a
    // dangling pointer.
    for (Registered& entry : g_classes)
        com::registerProcessClass(*entry.clsid, &entry.factory);
}

// Runs when the library is unloaded or the process exits normally. The factories are part of this
// library's own data, so their ids have to leave the process table before that memory goes away.
__attribute__((destructor)) void revokeReportEngineClasses()
{
    // Revoking needs just the class id, so the entries can be read as const here, unlike in the
    // registering loop.
    for (const Registered& entry : g_classes)
        com::revokeProcessClass(*entry.clsid);
}
} // namespace
} // namespace reportengine
