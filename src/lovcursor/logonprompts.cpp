// The logon side of the handler: a failed connection becomes a group of six prompts, and an answered
// group is written back into the connection infos of the next read. The connection's password never
// goes into a prompt; an answered password goes only into the connection info.
#include "lovcursor/missinginfohandler.h"

#include "lovcursor/missinginfodetail.h"
#include "lovcursor/passworddecoder.h"
#include "module/moduleglobals.h"
#include "module/resdllmgr.h"

#include "atl/variant.h"

using missinginfo::guarded;
using missinginfo::namesEqual;

namespace
{
constexpr DWORD kCreateContext = CLSCTX_ALL;

// Attributes of a connection info.
constexpr OLECHAR kDatabaseDll[] = u"Database DLL";
constexpr OLECHAR kSsoEnabled[] = u"SSO Enabled";
// The same words as the server prompt's name, but this one is a key in the connection's
// attributes; connectionKeys decides whether it or the QE_ key is used.
constexpr OLECHAR kServerNameKey[] = u"Server Name";
constexpr OLECHAR kDatabaseNameKey[] = u"Database Name";
constexpr OLECHAR kQueryServerKey[] = u"QE_ServerDescription";
constexpr OLECHAR kQueryDatabaseKey[] = u"QE_DatabaseName";
constexpr OLECHAR kLogonProperties[] = u"QE_LogonProperties";
constexpr OLECHAR kPrivateData[] = u"Private Data";

// A connection of this kind names its server and database with the QE_ keys.
constexpr LONG kQueryConnectionKind = 5;
constexpr OLECHAR kQueryDriver[] = u"ktdb_query.dll";

// The order is the precedence: findFallbackDatabaseName stops at the first key that has a value,
// so moving an entry can change the database name and with it the name of the logon group.
constexpr const OLECHAR* kDbNameFallbackKeys[] = {
    u"PreQEDatabaseName", u"DBQ", u"Database", u"Location", u"DB", u"Initial Catalog", u"Database Name", u"Repository URI",
};

// Prompt names, which are also the words of a logon group's name.
constexpr OLECHAR kServerNamePrompt[] = u"Server Name";
constexpr OLECHAR kDatabaseNamePrompt[] = u"Database Name";
constexpr OLECHAR kDriverNamePrompt[] = u"Driver Name";
constexpr OLECHAR kUserNamePrompt[] = u"User Name";
constexpr OLECHAR kPasswordPrompt[] = u"Password";
// handleTableLogonFailure creates no prompt of this name. It is only looked for in an answered
// group, where a non-empty value wins over the plain password.
constexpr OLECHAR kEncPasswordPrompt[] = u"EncPassword";
// Carries the attribute "SSO Enabled" as text: getNamesFromConnInfo turns the flag into kTrue or
// kFalse, and updateConnInfoFromPromptGroup turns the text back into a flag.
constexpr OLECHAR kSsoPrompt[] = u"BUseSSOKey";
constexpr OLECHAR kLogonGroupPrefix[] = u"Logon:";

// String ids of the prompt descriptions.
constexpr UINT kServerNameLabel = 300;
constexpr UINT kUserNameLabel = 301;
constexpr UINT kPasswordLabel = 302;
constexpr UINT kDatabaseNameLabel = 303;
constexpr UINT kDriverNameLabel = 306;
constexpr UINT kSsoLabel = 307;

// Edit masks of the prompts that repeat what the connection already holds. The user name and
// password prompts get no mask.
constexpr OLECHAR kMaskDisabled[] = u"disabled";
constexpr OLECHAR kMaskHidden[] = u"hidden";
constexpr OLECHAR kTrue[] = u"true";
constexpr OLECHAR kFalse[] = u"false";

// A null value still leaves its part in the name, as in "Server Name=;", so the name has the same
// parts in the same order whatever is known of the connection.
void appendNamePart(CComBSTR& name, const OLECHAR* word, BSTR value)
{
    name += word;
    name += u"=";
    name += value ? value : u"";
    name += u";";
}

// Chooses the attribute keys by the connection's kind: 5 gives QE_ServerDescription and
// QE_DatabaseName, another kind gives "Server Name" and "Database Name". Reading and writing both
// go through here, so an answer lands under the key the name was read from. On failure neither
// output is written.
HRESULT connectionKeys(IVELConnectionInfo* connection, const OLECHAR** serverKey, const OLECHAR** databaseKey)
{
    LONG kind = 0;
    HRESULT hr = connection->get_Kind(&kind);
    if (FAILED(hr))
        return hr;
    const bool query = kind == kQueryConnectionKind;
    *serverKey = query ? kQueryServerKey : kServerNameKey;
    *databaseKey = query ? kQueryDatabaseKey : kDatabaseNameKey;
    return S_OK;
}

// The first fallback value of the bag that is not VT_EMPTY.
void findFallbackDatabaseName(IVELPropertyBag* bag, CComVariant& value)
{
    for (const OLECHAR* key : kDbNameFallbackKeys)
    {
        // Cleared before each read, so that a value from the previous key is not overwritten
        // without being freed. The result of get_Item is not looked at: a key counts as absent
        // when the variant is still VT_EMPTY. A string of length zero is a value too and ends the
        // search.
        value.Clear();
        bag->get_Item(CComBSTR(key), &value);
        if (value.vt != VT_EMPTY)
            return;
    }
}
} // namespace

// Looks the text up in the handler's locale while holding the module lock, because the string
// manager is shared by the module. Without a manager the label is empty and the prompt is still
// created.
CComBSTR MissingInfoHandler::loadPromptLabel(UINT id) const
{
    CS_Wrapper::Guard lock(g_moduleLock);
    if (!g_resourceStringManager)
        return CComBSTR();
    const SWCharString text = g_resourceStringManager->LoadString(id, m_localeID);
    return CComBSTR(text.c_str());
}

// Reads the driver, server, database and single sign-on state of a connection and derives the two
// group names from them. The group name is the key that ties a failed connection to its pending
// prompts and later to the host's answer, so the same connection must give the same name each
// time. A failure can leave names partly filled.
HRESULT MissingInfoHandler::getNamesFromConnInfo(IVELConnectionInfo* connection, ConnectionNames& names)
{
    return guarded([&]() -> HRESULT {
        if (!connection)
            return missinginfo::nullPointer(__LINE__, u"getNamesFromConnInfo");
        CComPtr<IVELPropertyBag> attributes;
        HRESULT hr = connection->get_Attributes(&attributes);
        if (FAILED(hr))
            return hr;
        if (!attributes)
            return E_UNEXPECTED;
        // Emptied before its address is passed as an out argument: the callee overwrites the
        // pointer without freeing it, so a string still held here would leak.
        names.driver.Empty();
        hr = attributes->get_StringValue(CComBSTR(kDatabaseDll), &names.driver);
        if (FAILED(hr))
            return hr;
        VARIANT_BOOL sso = VARIANT_FALSE;
        hr = attributes->get_BoolValue(CComBSTR(kSsoEnabled), &sso);
        if (FAILED(hr))
            return hr;
        if (sso == VARIANT_TRUE)
        {
            missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::getNamesFromConnInfo:vbIsUseSSO is TRUE.");
            names.singleSignOn = kTrue;
        }
        else
        {
            missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::getNamesFromConnInfo:vbIsUseSSO is FALSE.");
            names.singleSignOn = kFalse;
        }

        const OLECHAR* serverKey = nullptr;
        const OLECHAR* databaseKey = nullptr;
        hr = connectionKeys(connection, &serverKey, &databaseKey);
        if (FAILED(hr))
            return hr;
        names.server.Empty();
        hr = attributes->get_StringValue(CComBSTR(serverKey), &names.server);
        if (FAILED(hr))
            return hr;
        names.database.Empty();
        hr = attributes->get_StringValue(CComBSTR(databaseKey), &names.database);
        if (FAILED(hr))
            return hr;

        // The connection does not name its database under the usual key, so the fallback keys are
        // tried, first in the nested logon properties and then in the attributes themselves.
        if (names.database.Length() == 0)
        {
            CComVariant databaseNameVal;
            CComVariant logonProperties;
            hr = attributes->get_Item(CComBSTR(kLogonProperties), &logonProperties);
            if (FAILED(hr))
                return hr;
            // Another success code than S_OK skips the nested bag and is no error. With S_OK the
            // value must be an object that is a property bag, otherwise the call ends with
            // E_UNEXPECTED.
            if (hr == S_OK)
            {
                // punkVal can be read for VT_DISPATCH as well, since IDispatch derives from
                // IUnknown and both pointers share the variant's storage.
                if ((logonProperties.vt != VT_UNKNOWN && logonProperties.vt != VT_DISPATCH) || !logonProperties.punkVal)
                    return E_UNEXPECTED;
                CComQIPtr<IVELPropertyBag> nested(logonProperties.punkVal);
                if (!nested)
                    return E_UNEXPECTED;
                findFallbackDatabaseName(nested, databaseNameVal);
            }
            // Reached with VT_EMPTY when there was no nested bag or it had none of the keys; a
            // value found there is kept and the outer attributes are not searched.
            if (databaseNameVal.vt == VT_EMPTY)
                findFallbackDatabaseName(attributes, databaseNameVal);
            // Only a string becomes the database name. A value of another type is reported and the
            // name stays empty, without failing the call.
            if (databaseNameVal.vt == VT_BSTR)
                names.database = databaseNameVal.bstrVal;
            else if (databaseNameVal.vt != VT_EMPTY)
                missinginfo::assertion(__LINE__, "VV_VT(databaseNameVal) == VT_BSTR || VV_VT(databaseNameVal) == VT_EMPTY");
        }

        // Built after the fallback search, so that a database name found there is part of both
        // names. Driver "a.dll", server "s1" and database "db" give "Logon:Driver
        // Name=a.dll;Server Name=s1;Database Name=db;" and, without the driver, "Logon:Server
        // Name=s1;Database Name=db;".
        CComBSTR withDriver(kLogonGroupPrefix);
        appendNamePart(withDriver, kDriverNamePrompt, names.driver);
        appendNamePart(withDriver, kServerNamePrompt, names.server);
        appendNamePart(withDriver, kDatabaseNamePrompt, names.database);
        CComBSTR withoutDriver(kLogonGroupPrefix);
        appendNamePart(withoutDriver, kServerNamePrompt, names.server);
        appendNamePart(withoutDriver, kDatabaseNamePrompt, names.database);
        names.groupName.Attach(withDriver.Detach());
        names.groupNameWithoutDriver.Attach(withoutDriver.Detach());
        return S_OK;
    });
}

// Creates the collection with the first group. The member is set only once creation has succeeded,
// so a failure leaves it null and the next call tries again.
HRESULT MissingInfoHandler::addPendingGroup(IPromptGroup* group)
{
    if (!m_pPendingPromptGroups)
    {
        CComPtr<IPromptGroups> pending;
        HRESULT hr = pending.CoCreateInstance(CLSID_PromptGroups, nullptr, kCreateContext);
        if (FAILED(hr))
            return hr;
        m_pPendingPromptGroups = pending;
    }
    return m_pPendingPromptGroups->Add(group);
}

// Brings a group that is already pending up to date with the connection that failed again. The
// server, database and user name are rewritten; the password, driver and single sign-on prompts
// keep their values. A prompt the group lacks is skipped.
HRESULT MissingInfoHandler::refreshPendingLogonGroup(IPromptGroup* group, IVELConnectionInfo* connection,
                                                     const ConnectionNames& names)
{
    CComBSTR userName;
    HRESULT hr = connection->get_UserName(&userName);
    if (FAILED(hr))
        return hr;
    const struct
    {
        const OLECHAR* prompt;
        // Borrowed strings: names and userName own them and outlive the loop.
        BSTR value;
    } refreshed[] = {{kServerNamePrompt, names.server}, {kDatabaseNamePrompt, names.database}, {kUserNamePrompt, userName}};
    for (const auto& r : refreshed)
    {
        CComPtr<IPrompt> prompt;
        hr = findPromptByName(CComBSTR(r.prompt), group, &prompt);
        if (FAILED(hr))
            return hr;
        if (!prompt)
            continue;
        hr = setPromptDiscreteValue(prompt, r.value, VARIANT_TRUE);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Builds one string prompt and adds it to the collection as the last step, so a prompt whose
// value, mask or password flag could not be set never gets in. A null editMask leaves the mask as
// createPrompt made it.
HRESULT MissingInfoHandler::addLogonPrompt(IPrompts* prompts, const OLECHAR* name, UINT descriptionId, BSTR value,
                                           const OLECHAR* editMask, bool isPassword)
{
    CComPtr<IPrompt> prompt;
    HRESULT hr = createPrompt(CComBSTR(name), loadPromptLabel(descriptionId), ParameterValueType_String, &prompt);
    if (FAILED(hr))
        return hr;
    hr = setPromptDiscreteValue(prompt, value, VARIANT_TRUE);
    if (SUCCEEDED(hr) && editMask)
        hr = prompt->put_EditMask(CComBSTR(editMask));
    if (SUCCEEDED(hr) && isPassword)
        hr = prompt->put_IsPassword(VARIANT_TRUE);
    if (SUCCEEDED(hr))
        hr = prompts->Add(prompt);
    return hr;
}

// Turns a failed logon into a pending group for the host to answer. A group already pending under
// the same name is refreshed, otherwise a new one is built. Both ways end in dropFailedAnswer,
// after the pending group is in place; if an earlier step fails, the old answer is left where it
// was.
HRESULT MissingInfoHandler::handleTableLogonFailure(IVELConnectionInfo* connection)
{
    return guarded([&]() -> HRESULT {
        ConnectionNames names;
        HRESULT hr = getNamesFromConnInfo(connection, names);
        if (FAILED(hr))
            return hr;

        // Without this search, each further failure of the same connection would add another group
        // of the same name.
        if (m_pPendingPromptGroups)
        {
            LONG index = 0;
            CComPtr<IPromptGroup> pending;
            hr = findPromptGroupByName(names.groupName, m_pPendingPromptGroups, &index, &pending, CComBSTR(u""));
            if (FAILED(hr))
                return hr;
            if (pending)
            {
                hr = refreshPendingLogonGroup(pending, connection, names);
                if (FAILED(hr))
                    return hr;
                // An answer named without the driver leaves the group named with it pending; when
                // that answer fails, it must go here too, or it would keep winning over the
                // corrected answer the host gives through the pending group.
                return dropFailedAnswer(names);
            }
        }

        CComPtr<IPromptGroup> group;
        hr = group.CoCreateInstance(CLSID_PromptGroup, nullptr, kCreateContext);
        // updateTableLogonInfo finds the answer by this name, and
        // createConnectionInfosFromPromptGroups recognizes a logon group by its prefix, so the
        // format must match what getNamesFromConnInfo builds.
        if (SUCCEEDED(hr))
            hr = group->put_Name(names.groupName);
        if (SUCCEEDED(hr))
            hr = group->put_Description(names.server);
        CComPtr<IPrompts> prompts;
        if (SUCCEEDED(hr))
            hr = prompts.CoCreateInstance(CLSID_Prompts, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = group->put_prompts(prompts);
        if (FAILED(hr))
            return hr;

        hr = addLogonPrompt(prompts, kServerNamePrompt, kServerNameLabel, names.server, kMaskDisabled, false);
        // A database prompt is added even when no name is known, but then it is hidden: "db" gives
        // the mask "disabled", an empty name gives "hidden".
        if (SUCCEEDED(hr))
            hr = addLogonPrompt(prompts, kDatabaseNamePrompt, kDatabaseNameLabel, names.database,
                                names.database.Length() == 0 ? kMaskHidden : kMaskDisabled, false);
        if (SUCCEEDED(hr))
            hr = addLogonPrompt(prompts, kDriverNamePrompt, kDriverNameLabel, names.driver, kMaskHidden, false);
        CComBSTR userName;
        if (SUCCEEDED(hr))
            hr = connection->get_UserName(&userName);
        if (SUCCEEDED(hr))
            hr = addLogonPrompt(prompts, kUserNamePrompt, kUserNameLabel, userName, nullptr, false);
        // The password prompt starts empty, whatever the connection holds.
        if (SUCCEEDED(hr))
            hr = addLogonPrompt(prompts, kPasswordPrompt, kPasswordLabel, CComBSTR(u""), nullptr, true);
        if (SUCCEEDED(hr))
            hr = addLogonPrompt(prompts, kSsoPrompt, kSsoLabel, names.singleSignOn, kMaskDisabled, false);
        // Added only when all its prompts are in, so a failure above leaves no half-built group
        // pending.
        if (SUCCEEDED(hr))
            hr = addPendingGroup(group);
        if (FAILED(hr))
            return hr;

        return dropFailedAnswer(names);
    });
}

HRESULT MissingInfoHandler::dropFailedAnswer(const ConnectionNames& names)
{
    // An answer that has just failed is dropped, so that the host is asked again and the failing
    // answer is no longer applied. It is looked up as updateTableLogonInfo found it: also by the
    // name without driver, which only the host gives.
    if (!m_pResolvedPromptGroups)
        return S_OK;
    LONG index = 0;
    CComPtr<IPromptGroup> knownLogonPG;
    // index is set by this search and is what Remove needs below, so nothing may change the
    // collection in between.
    HRESULT hr = findPromptGroupByName(names.groupName, m_pResolvedPromptGroups, &index, &knownLogonPG,
                                       names.groupNameWithoutDriver);
    // No matching answer is the normal case on a first failure: hr is then a success code and
    // nothing is removed.
    if (FAILED(hr) || !knownLogonPG)
        return hr;
    missinginfo::assertion(__LINE__, "knownLogonPG == NULL");
    return m_pResolvedPromptGroups->Remove(index);
}

// Writes an answered group into a connection: server and database first, then user name, password
// and single sign-on. Missing prompts leave their setting alone, except that the password is
// written in any case. The writes are not undone, so a failure partway leaves the earlier ones in
// the connection.
HRESULT MissingInfoHandler::updateConnInfoFromPromptGroup(IPromptGroup* group, IVELConnectionInfo* connection)
{
    return guarded([&]() -> HRESULT {
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:in");
        if (!group || !connection)
            return missinginfo::nullPointer(__LINE__, u"updateConnInfoFromPromptGroup");
        CComPtr<IVELPropertyBag> attributes;
        HRESULT hr = connection->get_Attributes(&attributes);
        if (FAILED(hr))
            return hr;
        if (!attributes)
            return E_UNEXPECTED;

        // A prompt whose lookup fails counts as missing.
        auto prompt = [&](const OLECHAR* name) {
            CComPtr<IPrompt> found;
            if (FAILED(findPromptByName(CComBSTR(name), group, &found)))
                found.Release();
            return found;
        };
        CComPtr<IPrompt> server = prompt(kServerNamePrompt);
        CComPtr<IPrompt> database = prompt(kDatabaseNamePrompt);
        const OLECHAR* serverKey = kServerNameKey;
        const OLECHAR* databaseKey = kDatabaseNameKey;
        // The kind matters only when there is a server or database to write; a group with neither
        // does not ask for it.
        if (server || database)
        {
            hr = connectionKeys(connection, &serverKey, &databaseKey);
            if (FAILED(hr))
                return hr;
        }
        // Holds plain pointers; server and database above keep the prompts alive during the loop.
        const struct
        {
            IPrompt* prompt;
            const OLECHAR* key;
        } written[] = {{server, serverKey}, {database, databaseKey}};
        for (const auto& w : written)
        {
            if (!w.prompt)
                continue;
            CComBSTR value;
            hr = getPromptValue(w.prompt, &value);
            if (SUCCEEDED(hr))
                hr = attributes->put_StringValue(CComBSTR(w.key), value);
            if (FAILED(hr))
                return hr;
        }

        if (CComPtr<IPrompt> user = prompt(kUserNamePrompt))
        {
            CComBSTR value;
            hr = getPromptValue(user, &value);
            if (SUCCEEDED(hr))
                hr = connection->put_UserName(value);
            if (FAILED(hr))
                return hr;
        }

        // The first rule that applies: an encoded password, a plain one, else none.
        CComBSTR password;
        // Records that the encoded prompt supplied the password. It is set by a non-empty encoded
        // value, not by the decoded result, so a value that decodes to nothing does not fall back
        // to the plain prompt.
        bool answered = false;
        if (CComPtr<IPrompt> encoded = prompt(kEncPasswordPrompt))
        {
            CComBSTR value;
            hr = getPromptValue(encoded, &value);
            if (FAILED(hr))
                return hr;
            if (value.Length() > 0)
            {
                // Attach takes ownership of the string decryptString returns, without making a
                // copy.
                password.Attach(decryptString(value));
                answered = true;
            }
        }
        if (!answered)
        {
            if (CComPtr<IPrompt> plain = prompt(kPasswordPrompt))
            {
                hr = getPromptValue(plain, &password);
                if (FAILED(hr))
                    return hr;
            }
            if (password.Length() == 0)
            {
                // Turns a string of length zero into a null BSTR, so a missing prompt and an empty
                // answer reach put_Password alike.
                password.Empty();
                missinginfo::assertion(__LINE__, "0");
            }
        }
        // Also runs without an answered password, and then replaces whatever password the
        // connection held with none.
        hr = connection->put_Password(password);
        if (FAILED(hr))
            return hr;

        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:try to find BUseSSOKey.");
        if (CComPtr<IPrompt> sso = prompt(kSsoPrompt))
        {
            missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:BUseSSOKey is found.");
            CComBSTR value;
            hr = getPromptValue(sso, &value);
            if (FAILED(hr))
                return hr;
            // Anything but the word in kTrue switches single sign-on off; an answer of "1", for
            // example, stores VARIANT_FALSE.
            const bool on = namesEqual(value, CComBSTR(kTrue));
            missinginfo::trace(__LINE__, on ? u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:put bsBUseSSOKey to VARIANT_TRUE."
                                            : u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:put bsBUseSSOKey to VARIANT_FALSE.");
            hr = attributes->put_BoolValue(CComBSTR(kSsoEnabled), on ? VARIANT_TRUE : VARIANT_FALSE);
            if (FAILED(hr))
                return hr;
        }
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateConnInfoFromPromptGroup:out");
        return S_OK;
    });
}

// Applies the host's answer, if there is one, to a connection about to be used. applied becomes 1
// once the answer has been written, and stays 1 if a later step fails. connection is passed by
// reference because it can be exchanged for the inner connection, which the caller then has to go
// on with.
HRESULT MissingInfoHandler::updateTableLogonInfo(CComPtr<IVELConnectionInfo>& connection, SHORT* applied)
{
    return guarded([&]() -> HRESULT {
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateTableLogonInfo:in");
        if (!applied)
            return missinginfo::nullPointer(__LINE__, u"updateTableLogonInfo");
        *applied = 0;
        // With no answers at all the call succeeds before connection is checked, so a null
        // connection is an error only when there are answers to search.
        if (!m_pResolvedPromptGroups)
            return S_OK;
        if (!connection)
            return missinginfo::nullPointer(__LINE__, u"updateTableLogonInfo");

        // The names must be read before the answer is written: the answer can change the server
        // and database, and the group name is made of the old ones.
        ConnectionNames names;
        HRESULT hr = getNamesFromConnInfo(connection, names);
        if (FAILED(hr))
            return hr;
        LONG index = 0;
        CComPtr<IPromptGroup> group;
        // Accepts the name with or without the driver. dropFailedAnswer has to search in the same
        // way, or an answer applied here could not be removed after it fails.
        hr = findPromptGroupByName(names.groupName, m_pResolvedPromptGroups, &index, &group, names.groupNameWithoutDriver);
        if (FAILED(hr))
            return hr;
        if (group)
        {
            hr = updateConnInfoFromPromptGroup(group, connection);
            if (FAILED(hr))
                return hr;
            *applied = 1;

            // A copy is lowered for the comparison, since kQueryDriver is in lower case:
            // "KTDB_Query.DLL" matches, and names.driver keeps its spelling.
            CComBSTR driver(names.driver);
            hr = driver.ToLower();
            if (FAILED(hr))
                return hr;
            if (namesEqual(driver, CComBSTR(kQueryDriver)))
            {
                CComPtr<IVELPropertyBag> attributes;
                hr = connection->get_Attributes(&attributes);
                if (FAILED(hr))
                    return hr;
                CComVariant privateData;
                if (attributes)
                {
                    hr = attributes->get_Item(CComBSTR(kPrivateData), &privateData);
                    if (FAILED(hr))
                        return hr;
                }
                // Assigning to a CComQIPtr queries for the interface. If the private data is no
                // object, or one that is not a connection info, inner stays null and the outer
                // connection remains in use.
                CComQIPtr<IVELConnectionInfo> inner;
                if ((privateData.vt == VT_UNKNOWN || privateData.vt == VT_DISPATCH) && privateData.punkVal)
                    inner = privateData.punkVal;
                if (inner)
                {
                    CComBSTR userName;
                    CComBSTR password;
                    // Read back from the outer connection, where updateConnInfoFromPromptGroup has
                    // just put the answer, so a decoded password is passed on without decoding it
                    // again. Server and database are not copied to the inner connection.
                    hr = connection->get_UserName(&userName);
                    if (SUCCEEDED(hr))
                        hr = inner->put_UserName(userName);
                    if (SUCCEEDED(hr))
                        hr = connection->get_Password(&password);
                    if (SUCCEEDED(hr))
                        hr = inner->put_Password(password);
                    if (FAILED(hr))
                        return hr;
                    // Done last, after both values are in the inner connection; if copying fails,
                    // the caller keeps the outer one.
                    connection = inner;
                }
            }
        }
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::updateTableLogonInfo:out");
        return S_OK;
    });
}

// Makes one connection info for each answered logon group, in the order of the groups, without a
// failed connection to start from. Null with S_OK means that there is no logon group among the
// answers.
HRESULT MissingInfoHandler::createConnectionInfosFromPromptGroups(IVELConnectionInfos** connections)
{
    return guarded([&]() -> HRESULT {
        if (!connections)
            return missinginfo::nullPointer(__LINE__, u"createConnectionInfosFromPromptGroups");
        // An out argument: never read, null unless the whole collection is built.
        *connections = nullptr;
        if (!m_pResolvedPromptGroups)
            return S_OK;
        CComPtr<IVELConnectionInfos> created;
        LONG count = 0;
        HRESULT hr = m_pResolvedPromptGroups->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            hr = m_pResolvedPromptGroups->get_Item(i, &group);
            if (FAILED(hr))
                return hr;
            CComBSTR name;
            hr = group->get_Name(&name);
            if (FAILED(hr))
                return hr;
            // The answers can hold groups of other kinds; only a name beginning with "Logon:"
            // marks one that describes a connection.
            if (!missinginfo::startsWith(name, kLogonGroupPrefix))
                continue;
            // Created with the first logon group, so that a caller gets null and not an empty
            // collection when there is none.
            if (!created)
            {
                hr = created.CoCreateInstance(CLSID_VELConnectionInfos, nullptr, kCreateContext);
                if (FAILED(hr))
                    return hr;
            }
            CComPtr<IVELConnectionInfo> connection;
            hr = connection.CoCreateInstance(CLSID_VELConnectionInfo, nullptr, kCreateContext);
            // The kind must be set before the group is applied, because connectionKeys reads it:
            // with 5 the server answer goes to QE_ServerDescription, otherwise it would go to
            // "Server Name".
            if (SUCCEEDED(hr))
                hr = connection->put_Kind(kQueryConnectionKind);
            if (SUCCEEDED(hr))
                hr = updateConnInfoFromPromptGroup(group, connection);
            // Added only after the answer is written. If a step fails, the return below releases
            // created with all connections added so far, and the caller's pointer stays null.
            if (SUCCEEDED(hr))
                hr = created->Add(connection);
            if (FAILED(hr))
                return hr;
        }
        *connections = created.Detach();
        return S_OK;
    });
}
