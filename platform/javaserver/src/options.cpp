/*
 * Reads the arguments in one pass from left to right, sorting JVM options into JvmOptions until
 * the first argument that is not an option, which becomes the main class.
 */
#include "options.h"

std::string JvmOptions::property(const std::string& name, const std::string& fallback) const
{
    // A property given without a value is found and returns "", not the fallback.
    auto it = properties.find(name);
    return it == properties.end() ? fallback : it->second;
}

bool parseJvmOptions(const std::vector<std::string>& args, JvmOptions& options, std::string& error)
{
    size_t i = 0;
    for (; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-')
            break;
        if (a == "-classpath" || a == "-cp")
        {
            if (i + 1 >= args.size())
            {
                error = a + " requires a class path";
                return false;
            }
            // Takes the value along, so that the loop does not see the class path as the main
            // class.
            options.classPath = args[++i];
        }
        else if (a.rfind("-Xms", 0) == 0)
            options.minHeap = a.substr(4);
        else if (a.rfind("-Xmx", 0) == 0)
            options.maxHeap = a.substr(4);
        else if (a.rfind("-D", 0) == 0)
        {
            // The first '=' splits, so -Da=b=c sets a to "b=c". In -DrefFile=x it is at index 9,
            // and the name is the 7 characters from index 2.
            const size_t eq = a.find('=');
            if (eq == std::string::npos)
                options.properties[a.substr(2)] = "";
            else
                options.properties[a.substr(2, eq - 2)] = a.substr(eq + 1);
        }
        else
            options.otherOptions.push_back(a);
    }
    if (i >= args.size())
    {
        error = "no main class given";
        return false;
    }
    options.mainClass = args[i++];
    // Arguments after the main class belong to the program, even those that start with '-'.
    options.programArguments.assign(args.begin() + static_cast<long>(i), args.end());
    return true;
}

// Works on its own copy: C:\tmp\a becomes C:/tmp/a, drive letter included.
std::string toOsPath(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}
