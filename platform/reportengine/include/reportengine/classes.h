// The library's classes are in the process class table from the moment it is loaded. A program that
// only creates them through CoCreateInstance calls this once, so that the linker keeps the library.
#pragma once

namespace reportengine
{
__attribute__((visibility("default"))) void linkReportEngineClasses();
}
