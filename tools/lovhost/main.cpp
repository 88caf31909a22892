// lovhost: the report engine's prompting host, played on the samples. It creates the report LOV
// source through COM activation, gives it a sample's query definition and levels, walks the levels
// (each GetValues with the values chosen above) and prints the values; it answers the source's logon
// and parameter prompts from its command line or, on a terminal, by asking.
#include "context.h"
#include "samples.h"

#include "module/ktlovlib.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/prompts.h"
#include "reportengine/serializer.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "hostxml/host.h"
#include "win/codepage.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Drives one data source from the command line to printed rows. parse fills Options, and run
// creates or loads the source, sets it up and calls readLevel for one level after another, passing
// the choices made so far. readLevel repeats GetValues while it returns kMissingInfo, and
// answerPrompts fills in the source's prompts between the tries. Errors travel as exceptions to
// main, where their type decides the exit code.
constexpr HRESULT kMissingInfo = static_cast<HRESULT>(0x80044001);
constexpr int kExitFailure = 2;
constexpr int kExitUsage = 64;
constexpr int kExitUnanswered = 3;
// A prompt asked this many times without an accepted answer ends the run.
constexpr int kMaxPromptRounds = 3;

const char kUsage[] =
    "Usage: lovhost [options]\n"
    "Walks the levels of a sample list of values through the report LOV source and prints them.\n"
    "\n"
    "  --samples DIR       the folder of the sample databases (default: samples)\n"
    "  --lov NAME          the sample list of values: geo (default) or shops\n"
    "  --repository CUID   walk the LOV of that CUID (a path's last part) through the repository\n"
    "                      LOV source instead, from DIR/repository.lov unless KTLOV_REPOSITORY is set\n"
    "  --token TEXT        the repository logon token (default: the samples' ktlov-sample-token)\n"
    "  --choose VALUE      the value to choose on the next level (repeat it, top level first);\n"
    "                      a level without one takes its first value\n"
    "  --levels N          walk only the first N levels\n"
    "  --user NAME         the user name that answers a logon prompt\n"
    "  --password TEXT     the password that answers a logon prompt (else asked on the terminal)\n"
    "  --param NAME=VALUE  the value that answers the parameter prompt NAME\n"
    "  --no-prompt         never ask on the terminal: a prompt without an answer ends the run\n"
    "  --save FILE         save the data source (before its first GetValues) to FILE as XML\n"
    "  --load FILE         walk the data source saved in FILE instead of a sample\n"
    "  --route ROUTE       how --save and --load persist: element-map (default) or dom\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit codes: 0 done, 2 the source failed, 3 a prompt had no accepted answer, 64 bad usage.\n"
    "The row limit is TWE_KTLOVMAXSIZE (or the registry value MaxRowsetRecords; default 1000).\n";

struct Options
{
    std::string samples = "samples";
    std::string lov = "geo";
    std::string repository;
    std::string token = "ktlov-sample-token";
    std::vector<std::u16string> choices;
    // Unset means all levels. A number above what the source has is cut down in run.
    std::optional<size_t> levels;
    // The optional keeps an empty name given on the command line apart from no name at all: the
    // first is used as an answer, the second leads to a question or to Unanswered.
    std::optional<std::u16string> user;
    std::optional<std::u16string> password;
    // Keyed by the prompt's exact name; a repeated --param for one name replaces the earlier
    // value.
    std::map<std::u16string, std::u16string> parameters;
    bool mayAsk = true;
    std::string save;
    std::string load;
    hostxml::Route route = hostxml::Route::ElementMap;
};

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Thrown when a prompt cannot be answered or its answers keep being refused. main needs its
// handler ahead of the one for std::exception, or the exit code would be 2 instead of 3.
struct Unanswered : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Has no handler of its own: main's std::exception handler takes it, together with the
// std::runtime_error that the samples throw, and returns 2.
struct SourceFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A null BSTR counts as an empty string. The length comes from SysStringLen and not from a search
// for the terminator, so text with a null character inside is passed on whole.
std::string utf8(BSTR text) { return text ? win::toUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }
std::u16string wide(const std::string& text) { return win::fromUtf8(text); }

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves the loop's own index onto it, so
        // the next pass starts behind the value. The value is taken as it stands, even when it
        // begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        else if (arg == "--samples")
            options.samples = value();
        else if (arg == "--lov")
            options.lov = value();
        else if (arg == "--repository")
            options.repository = value();
        else if (arg == "--token")
            options.token = value();
        else if (arg == "--choose")
            options.choices.push_back(wide(value()));
        else if (arg == "--levels")
        {
            const std::string n = value();
            char* end = nullptr;
            const unsigned long count = std::strtoul(n.c_str(), &end, 10);
            // strtoul leaves end at the first character it did not use, so "3x" and "abc" fail on
            // *end, and an empty text on its own test. "-1" wraps to a huge unsigned number and
            // fails the upper limit.
            if (n.empty() || *end || count < 1 || count > 100)
                throw UsageError("--levels takes a number from 1 to 100");
            options.levels = count;
        }
        else if (arg == "--user")
            options.user = wide(value());
        else if (arg == "--password")
            options.password = wide(value());
        else if (arg == "--param")
        {
            const std::string p = value();
            const size_t eq = p.find('=');
            // Only the first '=' splits: "a=b=c" gives the name a and the value b=c. "a=" is a
            // valid empty value, while "=b" has no name and is refused.
            if (eq == std::string::npos || eq == 0)
                throw UsageError("--param takes NAME=VALUE");
            options.parameters[wide(p.substr(0, eq))] = wide(p.substr(eq + 1));
        }
        else if (arg == "--save")
            options.save = value();
        else if (arg == "--load")
            options.load = value();
        else if (arg == "--route")
        {
            const std::string route = value();
            if (route == "element-map")
                options.route = hostxml::Route::ElementMap;
            else if (route == "dom")
                options.route = hostxml::Route::Dom;
            else
                throw UsageError("--route takes element-map or dom");
        }
        else if (arg == "--no-prompt")
            options.mayAsk = false;
        else
            throw UsageError("unknown option " + arg);
    }
    // Input from a pipe or file has nobody to ask, so it acts like --no-prompt wherever that
    // option stood, or if it was not given.
    if (!isatty(STDIN_FILENO))
        options.mayAsk = false;
    return options;
}

// Formats a failure as its code in hexadecimal, for example 0x80004005, followed by the
// description from the thread's COM error object if there is one.
std::string describe(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = code;
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also removes the error object from the thread, so its text can be fetched once
    // only. It returns S_FALSE when there is none, which is why the test is for S_OK and not for
    // success.
    if (GetErrorInfo(0, &info) == S_OK && info)
    {
        CComBSTR description;
        info->GetDescription(&description);
        if (description.Length())
            text += ": " + utf8(description);
    }
    return text;
}

// Turns a failed HRESULT into SourceFailure. Other success codes such as S_FALSE pass, and the
// error object is read at once, before another COM call can replace it.
void check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw SourceFailure(std::string(what) + " failed with " + describe(hr));
}

std::u16string askLine(const std::string& question, bool secret)
{
    // The question goes to stderr, so redirected output holds the printed values without it; the
    // flush shows it although no newline follows.
    std::fprintf(stderr, "%s: ", question.c_str());
    std::fflush(stderr);
    termios saved{};
    // Echo is turned off only if the current settings could be read, because those are what gets
    // restored afterwards.
    const bool hide = secret && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide)
    {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH drops input that was typed ahead but not yet read by the program, so stray
        // keys do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (hide)
    {
        // Restored before the result of the read is tested: the throw below would otherwise leave
        // the user's terminal without echo. The newline stands in for the Enter key, which was not
        // echoed either.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!read)
        throw Unanswered("no answer on the terminal");
    return wide(line);
}

// Finds a prompt by its exact, case-sensitive name. A group without prompts or without that name
// gives null, and the caller decides whether that is an error.
CComPtr<IPrompt> findPrompt(IPromptGroup* group, const char16_t* name)
{
    CComPtr<IPrompts> prompts;
    group->get_prompts(&prompts);
    LONG count = 0;
    if (prompts)
        prompts->get_Count(&count);
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IPrompt> prompt;
        prompts->get_Item(i, &prompt);
        CComBSTR promptName;
        prompt->get_Name(&promptName);
        if (std::u16string(promptName ? promptName.m_str : u"") == name)
            return prompt;
    }
    return nullptr;
}

// Wraps the text in a discrete value, puts that in a new one-element collection and sets it on the
// prompt. The text is passed as a string whatever the prompt's type; the answer reaches the source
// with the SetMissingInfo call at the end of answerPrompts.
void answer(IPrompt* prompt, const std::u16string& text)
{
    CComPtr<IValues> values;
    check(values.CoCreateInstance(CLSID_Values), "Making an answer");
    CComPtr<IDiscreteValue> value;
    check(value.CoCreateInstance(CLSID_DiscreteValue), "Making an answer");
    check(value->put_Value(CComBSTR(text.c_str())), "Making an answer");
    check(values->Add(value), "Making an answer");
    check(prompt->put_values(values), "Answering a prompt");
}

// Gives the wording of a question: the prompt's description, or its name when the description is
// empty.
std::string promptText(IPrompt* prompt)
{
    CComBSTR description;
    prompt->get_Description(&description);
    if (description.Length())
        return utf8(description);
    CComBSTR name;
    prompt->get_Name(&name);
    return utf8(name);
}

// Answers every pending group: a logon group with the user name and password, a parameter group
// with its one value. The command line answers a group once: a group that comes back was refused,
// and is asked for again, never answered twice with the same text.
void answerPrompts(ILOVDataSource* source, const Options& options, std::set<std::string>& answered)
{
    CComPtr<IPromptGroups> groups;
    check(source->GetMissingInfo(&groups), "GetMissingInfo");
    LONG count = 0;
    if (groups)
        groups->get_Count(&count);
    // Without a group there is nothing to answer, and another GetValues would meet the same state,
    // so the run ends here as a failure of the source.
    if (count == 0)
        throw SourceFailure("the source asked for information but has no prompts");
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IPromptGroup> group;
        check(groups->get_Item(i, &group), "Reading the prompts");
        CComBSTR name;
        group->get_Name(&name);
        const std::string groupName = utf8(name);
        std::printf("prompt: %s\n", groupName.c_str());
        // insert reports false when the name is already in the set, so again is false the first
        // time a group is seen and true when it returns. The set belongs to one readLevel call, so
        // each level may use the command line's answers afresh.
        const bool again = !answered.insert(groupName).second;
        // rfind with position 0 looks at the start only, which makes this a prefix test: "Logon:x"
        // matches, "My Logon:x" does not.
        if (groupName.rfind("Logon:", 0) == 0)
        {
            CComPtr<IPrompt> user = findPrompt(group, u"User Name");
            CComPtr<IPrompt> password = findPrompt(group, u"Password");
            if (!user || !password)
                throw SourceFailure("a logon prompt lacks its user name or password");
            // A refusal does not tell which of the two was wrong, so both are dropped when the
            // group comes back.
            std::optional<std::u16string> userText = again ? std::nullopt : options.user;
            std::optional<std::u16string> passwordText = again ? std::nullopt : options.password;
            // Tested before the first question: with --user alone and no terminal the run ends
            // here, before either prompt has been given an answer.
            if ((!userText || !passwordText) && !options.mayAsk)
                throw Unanswered(again ? "the database refused the logon"
                                       : "the database asks for a logon: give --user and --password");
            if (!userText)
                userText = askLine(promptText(user), false);
            if (!passwordText)
                passwordText = askLine(promptText(password), true);
            answer(user, *userText);
            answer(password, *passwordText);
            // Shows the user name but keeps the password out of the output.
            std::printf("answer: user %s, password given\n", win::toUtf8(*userText).c_str());
        }
        else
        {
            CComPtr<IPrompts> prompts;
            group->get_prompts(&prompts);
            LONG promptCount = 0;
            if (prompts)
                prompts->get_Count(&promptCount);
            // Each prompt of the group needs its own answer. The command line is looked up by
            // prompt name on the first round; after that only the terminal can supply a text, and
            // without one the run ends.
            for (LONG p = 0; p < promptCount; ++p)
            {
                CComPtr<IPrompt> prompt;
                prompts->get_Item(p, &prompt);
                CComBSTR promptName;
                prompt->get_Name(&promptName);
                std::optional<std::u16string> text;
                const auto given = options.parameters.find(promptName ? promptName.m_str : u"");
                if (!again && given != options.parameters.end())
                    text = given->second;
                else if (options.mayAsk)
                    text = askLine(promptText(prompt), false);
                else
                    throw Unanswered("the parameter " + utf8(promptName) + " needs a value: give --param " +
                                     utf8(promptName) + "=VALUE");
                answer(prompt, *text);
                std::printf("answer: %s = %s\n", utf8(promptName).c_str(), win::toUtf8(*text).c_str());
            }
        }
    }
    // Hands back the same groups object whose prompts were filled above. It follows the loop so
    // that one call carries the answers of all pending groups.
    check(source->SetMissingInfo(groups), "SetMissingInfo");
}

// Converts a cell to text for printing. NULL and empty cells become an empty string, and a value
// that cannot be converted shows as "?" so that one cell does not end the walk. The conversion
// works on a copy and leaves the cell as it was.
std::string text(const VARIANT& value)
{
    if (value.vt == VT_NULL || value.vt == VT_EMPTY)
        return "";
    CComVariant copy;
    if (FAILED(copy.ChangeType(VT_BSTR, &value)))
        return "?";
    return utf8(copy.bstrVal);
}

// One level's rows: the value and its descriptions.
std::vector<std::vector<std::string>> readLevel(ILOVDataSource* source, const lovhost::SampleLov& lov, size_t level,
                                                const std::vector<lovhost::Choice>& chosen, const Options& options)
{
    // The names to ask for, in the order of lov.levels: the level's own name first, then its
    // descriptions. run prints the columns by the same positions.
    CComPtr<IVELStrings> names;
    check(names.CoCreateInstance(CLSID_VELStrings), "Making the names");
    for (const std::u16string& name : lov.levels[level])
        check(names->Add(CComBSTR(name.c_str())), "Making the names");
    // Holds one node per level above this one, so it is empty for the top level. The context and
    // the names are made once and serve every retry below.
    CComPtr<ILOVContext> context = lovhost::makeContext(chosen);
    CComPtr<IVELCursor> cursor;
    std::set<std::string> answered;
    for (int round = 0;; ++round)
    {
        // kMissingInfo has the failure bit set, so it must be compared before check sees it; check
        // would throw and no prompt would ever be answered.
        const HRESULT hr = source->GetValues(context, names, &cursor);
        if (hr != kMissingInfo)
        {
            check(hr, "GetValues");
            break;
        }
        // Rounds 0, 1 and 2 each answer the prompts; a fourth GetValues that still wants
        // information stops here. The limit stands after the call so that the last answers get
        // their try.
        if (round == kMaxPromptRounds)
            throw Unanswered("no accepted answer after " + std::to_string(kMaxPromptRounds) + " rounds");
        answerPrompts(source, options, answered);
    }
    std::vector<std::vector<std::string>> rows;
    VARIANT_BOOL more = VARIANT_FALSE;
    while (true)
    {
        // The cursor is moved before each read, the first one included, so a level without rows
        // ends on the first pass and returns an empty list.
        check(cursor->MoveNext(&more), "MoveNext");
        if (!more)
            break;
        CComPtr<IVELRecord> record;
        check(cursor->get_CurrentRecord(&record), "CurrentRecord");
        LONG count = 0;
        record->get_Count(&count);
        std::vector<std::string> row;
        for (LONG c = 0; c < count; ++c)
        {
            CComVariant value;
            check(record->get_Value(c, &value), "Reading a value");
            row.push_back(text(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The objects a saved document names: the two data sources by their persisted class names, every
// other type by the engine's own creator.
class ATL_NO_VTABLE HostObjectCreator : public CComObjectRootEx<CComMultiThreadModel>, public IVELObjectCreator
{
public:
    BEGIN_COM_MAP(HostObjectCreator)
        COM_INTERFACE_ENTRY(IVELObjectCreator)
    END_COM_MAP()

    STDMETHOD(CreateObject)(LPCOLESTR typeName, LPCOLESTR version, REFIID riid, void** object) override
    {
        // A null type name becomes an empty string, which matches neither class and goes on to the
        // engine's creator.
        const std::u16string type = typeName ? typeName : u"";
        if (type == u"TWLOVDataSource")
            return CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER, riid, object);
        if (type == u"ReportLOVDataSource")
            return CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER, riid, object);
        return m_engine->CreateObject(typeName, version, riid, object);
    }

    // CreateObject uses this without a test, so it must be set before the creator is put to work;
    // persistContext does so before it makes the context.
    CComPtr<IVELObjectCreator> m_engine;
};

// A context for saving and loading, with the host's creator.
CComPtr<IXmlSerializeContext> persistContext()
{
    CComObject<HostObjectCreator>* made = nullptr;
    check(CComObject<HostObjectCreator>::CreateInstance(&made), "Making the host's object creator");
    // The new object has a reference count of zero. Taking this reference before the next check
    // means that a failure there releases the object, and made stays valid as long as creator
    // does.
    CComPtr<IVELObjectCreator> creator(made);
    check(made->m_engine.CoCreateInstance(CLSID_VELObjectCreator), "Making the engine's object creator");
    CComPtr<IXmlSerializeContext> context;
    check(hostxml::createSerializeContext(0, creator, &context), "Making a serialization context");
    return context;
}

int run(const Options& options)
{
    reportengine::linkReportEngineClasses();
    // The repository reads the samples' content unless the user names a content file.
    const std::string content = options.samples + "/repository.lov";
    ::setenv("KTLOV_REPOSITORY", content.c_str(), 0);
    CComPtr<ILOVDataSource> source;
    if (!options.load.empty())
    {
        // The document names its data source's class.
        CComPtr<IUnknown> loaded;
        check(hostxml::loadObjectFile(wide(options.load).c_str(), options.route, persistContext(), nullptr,
                                      &loaded),
              ("Loading " + options.load).c_str());
        // The document may hold an object of another class, so the root is asked for the
        // interface; a null root and a refused interface end in the same message.
        if (!loaded || FAILED(loaded->QueryInterface(IID_ILOVDataSource, reinterpret_cast<void**>(&source))))
            throw SourceFailure(options.load + " holds no data source");
    }
    else if (!options.repository.empty())
        check(source.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER),
              "Creating KTLOV.TWLOVDataSource (is the module registered? scripts/run.sh registers it)");
    else
        check(source.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER),
              "Creating KTLOV.ReportLOVDataSource (is the module registered? scripts/run.sh registers it)");
    lovhost::SampleLov lov;
    // Fills lov for the walk in three ways. A loaded source already has its settings, so name,
    // description and schema are read from it. A repository source gets a definition and token and
    // is then asked for its schema. A sample goes the other way: its schema and definition are
    // built here and given to the source.
    if (!options.load.empty())
    {
        CComBSTR name;
        CComBSTR description;
        source->get_Name(&name);
        source->get_Description(&description);
        lov.name = name ? name.m_str : u"";
        lov.description = description ? description.m_str : u"";
        check(source->get_Schema(&lov.schema), "get_Schema");
        lov.levels = lovhost::levelsOf(lov.schema);
        if (lov.levels.empty())
            throw SourceFailure(options.load + " holds no levels");
    }
    else if (!options.repository.empty())
    {
        // The definition is the identifier as a string here, not a query definition object as for
        // a sample. It and the token are set before get_Schema, whose result supplies the levels.
        check(source->put_Definition(CComVariant(wide(options.repository).c_str())), "put_Definition");
        check(source->put_DerurezoviToken(CComBSTR(wide(options.token).c_str())), "put_DerurezoviToken");
        check(source->get_Schema(&lov.schema), "get_Schema");
        lov.name = wide(options.repository);
        lov.description = u"from the repository";
        check(source->put_Name(CComBSTR(lov.name.c_str())), "put_Name");
        check(source->put_Description(CComBSTR(lov.description.c_str())), "put_Description");
        lov.levels = lovhost::levelsOf(lov.schema);
        // The walk needs at least one level, so a missing schema is reported here instead of
        // ending as a run that prints no values.
        if (lov.levels.empty())
            throw SourceFailure(options.repository + " has no levels");
    }
    else
    {
        lov = lovhost::makeSample(options.lov, options.samples);
        check(source->put_Name(CComBSTR(lov.name.c_str())), "put_Name");
        check(source->put_Description(CComBSTR(lov.description.c_str())), "put_Description");
        check(source->put_Schema(lov.schema), "put_Schema");
        // The cast selects the CComVariant constructor that makes a VT_DISPATCH value, which holds
        // its own reference to the definition.
        check(source->put_Definition(CComVariant(static_cast<IDispatch*>(lov.definition.p))), "put_Definition");
    }
    // Set where the three ways join, so a loaded source gets this locale too.
    check(source->put_LocaleID(1033), "put_LocaleID");
    // Saving comes before the walk, so no choice or prompt answer has been made yet. The walk
    // still follows. Together with --load this writes the loaded source again, by the same route.
    if (!options.save.empty())
    {
        check(hostxml::saveObjectFile(source, options.route, persistContext(),
                                      wide(options.save).c_str()),
              ("Saving " + options.save).c_str());
        std::printf("saved to %s\n", options.save.c_str());
    }

    std::printf("%s: %s\n", win::toUtf8(lov.name).c_str(), win::toUtf8(lov.description).c_str());
    // With three levels, --levels 2 walks two, --levels 5 walks three, and without the option the
    // default is the full three.
    const size_t levels = std::min(lov.levels.size(), options.levels.value_or(lov.levels.size()));
    std::vector<lovhost::Choice> chosen;
    for (size_t level = 0; level < levels; ++level)
    {
        const std::vector<std::vector<std::string>> rows = readLevel(source, lov, level, chosen, options);
        // front is valid because both makeSample and levelsOf put the level's own name first in
        // each entry.
        const std::string levelName = win::toUtf8(lov.levels[level].front());
        std::printf("%s (%zu values)\n", levelName.c_str(), rows.size());
        for (const auto& row : rows)
        {
            // Column 0 is the level's value and column c belongs to name c, so a City row of Paris
            // and 2000000 prints as "  Paris  Population 2000000".
            std::string line = "  " + row.front();
            for (size_t c = 1; c < row.size(); ++c)
                line += "  " + win::toUtf8(lov.levels[level][c]) + " " + row[c];
            std::printf("%s\n", line.c_str());
        }
        // The last level walked needs no choice, since nothing below it is read; a --choose value
        // left over for it is ignored.
        if (level + 1 == levels)
            break;
        std::u16string choice;
        // Choices are matched by position, the first --choose to the top level. The value is not
        // compared with the rows just read; it goes into the context as given.
        if (level < options.choices.size())
            choice = options.choices[level];
        else if (!rows.empty())
            choice = wide(rows.front().front());
        else
        {
            std::printf("no values: the walk ends here\n");
            // Without a value to choose, the levels below cannot be asked for. This is a normal
            // end with exit code 0.
            break;
        }
        std::printf("> %s = %s\n", levelName.c_str(), win::toUtf8(choice).c_str());
        // Appended in walking order, top level first, which is the order makeContext gives its
        // nodes.
        chosen.emplace_back(lov.levels[level].front(), choice);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Lines in order with the errors, also when both go to one pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // parse runs inside the try as well, so that bad usage reaches its handler. The two specific
    // handlers must stay above std::exception, their base class, which would otherwise catch
    // everything and return 2.
    try
    {
        return run(parse(argc, argv));
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "lovhost: %s\n%s", e.what(), "Try 'lovhost --help'.\n");
        return kExitUsage;
    }
    catch (const Unanswered& e)
    {
        std::fprintf(stderr, "lovhost: %s\n", e.what());
        return kExitUnanswered;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "lovhost: %s\n", e.what());
        return kExitFailure;
    }
}
