/*
 * Turns the comma-separated text of an environment variable into a Knobs value. parse starts from
 * the defaults and overwrites fields for the entries it recognises, so a later entry for the same
 * field wins and an unset variable leaves the defaults.
 */
#include "knobs.h"

#include <cstdlib>
#include <sstream>

Knobs Knobs::fromEnvironment()
{
    const char* text = std::getenv("KTLOV_JAVASERVER_KNOBS");
    return parse(text ? text : "");
}

Knobs Knobs::parse(const std::string& text)
{
    Knobs knobs;
    std::stringstream entries(text);
    std::string entry;
    while (std::getline(entries, entry, ','))
    {
        // Without '=' the count is npos, so name is the whole entry and value is empty. Names must
        // match exactly, as spaces are not trimmed.
        const size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        if (name == "record")
            knobs.recordFile = value;
        else if (name == "iordelay")
            knobs.iorDelaySeconds = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "emptyior")
            knobs.emptyIor = true;
        else if (name == "partialior")
            knobs.partialIorSeconds = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        else if (name == "dieafter")
            knobs.dieAfterCalls = std::strtol(value.c_str(), nullptr, 10);
        else if (name == "errors")
            knobs.errorRecords = true;
        else if (name == "sysexception")
            knobs.systemExceptionOperation = value;
        else if (name == "servanterror")
        {
            // next:0x10 gives the operation next and the code 16, since base 0 honours the prefix.
            // Without a colon errorCode is left alone.
            const size_t colon = value.find(':');
            knobs.errorOperation = value.substr(0, colon);
            if (colon != std::string::npos)
                knobs.errorCode = std::strtol(value.c_str() + colon + 1, nullptr, 0);
        }
        else if (name == "rowsetrows")
            knobs.rowsPerRowset = std::strtol(value.c_str(), nullptr, 10);
    }
    return knobs;
}
