// The LOV helpers: the row limit, walks and builds of LOV field trees, field lookups in the engine's
// tables, group paths from the values chosen at higher levels, rowset metadata from field names, and
// the octet form of engine objects that travel to and from the LOV servant. All are stateless. They
// throw _com_error for failures (with the error information of the call that failed; the system's own
// checks carry none, or their own where a function says so) and return S_OK, unless stated otherwise.
// Every tree walk stops at a node met before: a cyclic tree is E_INVALIDARG with error information.
#pragma once

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/stream.h"
#include "module/lovinterfaces.h"
#include "reportengine/database.h"
#include "reportengine/grouppath.h"
#include "reportengine/lists.h"
#include "reportengine/lovfield.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/strings.h"

#include "idl/ZMAktlov.h"

#include <vector>

// The largest number of LOV rows a cursor hands out: TWE_KTLOVMAXSIZE when it is a number above 0,
// else the registry value "MaxRowsetRecords" (current user, then local machine) when it is one, else
// 1000. Never below 1.
LONG getLOVMaxSize();

// The first node whose Name equals name (exactly; null equals empty), starting with node itself and
// following Child (findChild) or Sibling (findSibling). *found is null when none matches.
HRESULT findChild(ILOVField* node, BSTR name, ILOVField** found);
HRESULT findSibling(ILOVField* node, BSTR name, ILOVField** found);

// The first field of the collection whose name equals name exactly, or null.
CComPtr<IVELField> findItemByName(IVELFields* collection, BSTR name);

// The field named fieldName of the first table whose alias (useAlias) or name is tableName, both
// without regard to case: S_OK, or S_FALSE and null when no table has it. Null or empty names are
// E_INVALIDARG (an empty table name finds nothing).
HRESULT findFieldInTables(IVELTables* tables, const WCHAR* tableName, const WCHAR* fieldName, bool useAlias,
                          IVELField** field);

// The field of the table with alias tableAlias whose formula form is formulaForm. Returns the
// HRESULT of a failed lookup, or E_UNEXPECTED with error information when there is no such table or
// field.
HRESULT findFieldInDatabase(IVELDatabase* database, const WCHAR* formulaForm, const WCHAR* tableAlias,
                            IVELField** field);

using GroupPathList = std::vector<CComPtr<IVELGroupPath>>;

// Appends one group path whose elements are the context's nodes as "field[value]", the field being
// that of the level named like the node. A null or empty context appends one empty path; a context
// that reports a negative count appends none. A failure leaves the list as it was.
HRESULT buildGroupPaths(ILOVContext* context, ILOVField* root, GroupPathList& paths);

// A Sibling chain of new nodes, one per field, in order; *first is written only when there are fields.
HRESULT buildGroupPaths(IVELFields* fields, ILOVField** first);

// A tree of new nodes: one level per group field, linked by Child, each with the sort order of the
// bag at its index ("LOV_Field_Sort_Type") and, as its Sibling chain, the description fields of the
// list at its index. sorts and descriptionLists may be null. *root is written only when there are
// group fields.
HRESULT buildGroupPaths(IVELFields* groupFields, IVELPropertyBagList* sorts, IVELFieldsList* descriptionLists,
                        ILOVField** root);

// Replaces the metadata's fields with the database's own fields for names (see
// convertIVELNamesToFields).
HRESULT buildRowsetMeta(IVELDatabase* database, IVELStrings* names, ILOVField* root, IVELRowsetMetaData* meta,
                        bool useAlias);

// Adds to fields, for each name in order, the field of tables that the LOV tree names: the first
// name picks the level, every name is looked up on that level's Sibling chain, and its field is found
// in tables by its table's alias (useAlias) or name. A name or field that cannot be found returns
// E_INVALIDARG with error information (not thrown).
HRESULT convertIVELNamesToFields(IVELTables* tables, IVELStrings* names, ILOVField* root, IVELFields* fields,
                                 bool useAlias);

// The object (which must answer IKTXmlSerialize) as the engine serializer's XML, in octets.
HRESULT serialize(IUnknown* object, ZMA_ZMAktlov_SeqOctet* octets);

// The root object of octets that serialize (or the servant) wrote, with one reference.
HRESULT deSerialize(const ZMA_ZMAktlov_SeqOctet* octets, IUnknown** root);

// The whole stream (from its start) in octets; the stream's reference is dropped on return. A stream
// larger than an octet sequence can count is E_INVALIDARG with error information; an empty stream
// gives an empty sequence.
HRESULT IStreamToBinaryArray(CComPtr<IStream> stream, ZMA_ZMAktlov_SeqOctet* octets);

// A new memory stream holding the octets, positioned after them (the serializer's load rewinds).
HRESULT BinaryArrayToIStream(const ZMA_ZMAktlov_SeqOctet* octets, IStream** stream);
