// The test knobs: KTLOV_JAVASERVER_KNOBS holds comma-separated entries that make this server behave as
// a faulty or slow Java server would.
//   record=<file>   append this start (pid and every argument) to <file>
//   iordelay=<s>    wait <s> seconds before publishing the IOR
//   emptyior        publish an empty IOR file, and nothing else
//   partialior=<s>  write the IOR's first half in place, wait <s> seconds, then the rest
//   dieafter=<n>    answer <n> requests, then end at the next one without answering it
//   errors          answer initSession with an error record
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

    static Knobs fromEnvironment();
    static Knobs parse(const std::string& text);
};
