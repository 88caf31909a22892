// The test knobs: KTLOV_JAVASERVER_KNOBS holds comma-separated entries that make this server behave as
// a faulty or slow Java server would.
//   record=<file>   append this start (pid and every argument) to <file>
//   iordelay=<s>    wait <s> seconds before publishing the IOR
//   emptyior        publish an empty IOR file, and nothing else
//   partialior=<s>  write the IOR's first half in place, wait <s> seconds, then the rest
//   dieafter=<n>    answer <n> requests, then end at the next one without answering it
//   errors          answer initSession with an error record
//   sysexception=<operation>     the LOV servant's <operation> raises a system exception (BAD_OPERATION)
//   servanterror=<operation>:<code>  the LOV servant's <operation> answers <code> (decimal or 0x...) with
//                   an error record
//   rowsetrows=<n>  the rows a rowset holds at most (500 without it)
#pragma once

#include <string>

struct Knobs
{
    std::string recordFile;
    unsigned iorDelaySeconds = 0;
    bool emptyIor = false;
    int partialIorSeconds = -1; // -1: the IOR is written whole
    long dieAfterCalls = -1;    // -1: never
    bool errorRecords = false;
    std::string systemExceptionOperation;
    std::string errorOperation;
    long errorCode = -1;
    long rowsPerRowset = 500;

    static Knobs fromEnvironment();
    static Knobs parse(const std::string& text);
};
