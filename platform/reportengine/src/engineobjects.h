// The makers of the report document and the objects it reads and hands out: the query definition,
// joins, options, groups, layout, rowsets and cursors.
#pragma once

#include "objects.h"

namespace reportengine
{
HRESULT makeReportDocument(REFIID riid, void** ppv);
HRESULT makeReportOptions(REFIID riid, void** ppv);
HRESULT makeQueryDefinition(REFIID riid, void** ppv);
HRESULT makeQueryJoins(REFIID riid, void** ppv);
HRESULT makeQueryJoin(REFIID riid, void** ppv);
HRESULT makeQueryJoinLinks(REFIID riid, void** ppv);
HRESULT makeQueryJoinLink(REFIID riid, void** ppv);
HRESULT makeTableJoin(REFIID riid, void** ppv);
HRESULT makeGroup(REFIID riid, void** ppv);
HRESULT makeFieldObject(REFIID riid, void** ppv);
HRESULT makeArea(REFIID riid, void** ppv);
HRESULT makeRecordBatch(REFIID riid, void** ppv);
HRESULT makeRecordBatches(REFIID riid, void** ppv);
HRESULT makeRowset(REFIID riid, void** ppv);
HRESULT makeCompositeCursor(REFIID riid, void** ppv);
} // namespace reportengine
