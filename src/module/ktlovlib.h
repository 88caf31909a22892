// The module's type library KTLOVLib 1.5: its LIBID, the ids of its coclasses and the system's own
// interfaces (lovinterfaces.h). The report engine's interfaces and the enumerations it lists are
// declared with the report engine, whose interfaces take them. Its type description (ktlovtypelib.cpp)
// is registered when the module's statics start.
#pragma once

#include "module/lovinterfaces.h"
#include "reportengine/lovtypes.h"
#include "reportengine/prompttypes.h"
#include "win/types.h"

inline constexpr GUID LIBID_KTLOVLib = makeGuid("18A966A4-1FD3-41C1-9C06-B9B47BA03EC0");
inline constexpr WORD kTypeLibMajorVersion = 1;
inline constexpr WORD kTypeLibMinorVersion = 5;

// Coclasses of the library. The servant cursor's lovCursor is described but never registered.
struct ReportLOVDataSource;
struct TWLOVDataSource;
struct lovCursor;
KT_CLASS_ID(ReportLOVDataSource, "74D1872C-9367-493C-ACF5-FEF954AD9DC0");
KT_CLASS_ID(TWLOVDataSource, "6136062E-550D-4BCE-9257-9EE143F1076A");
KT_CLASS_ID(lovCursor, "81AE10B8-61AB-4117-8800-EF5AE27E140F");
