// The session manager and its sessions. A logon reads the repository's content file and checks the
// token against the tokens it issues; the session then serves its query service and its page server's
// report factory over that content.
#include "objects.h"
#include "pageserver.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "com/activation.h"
#include "com/classfactory.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <cstdlib>

namespace repository {
namespace {

// Answers a logon by loading the content file, checking the token and handing out a Session that
// holds the content and the token. The content is read again at each logon, so nothing is cached
// in the manager. From the Session a caller gets services by name, or the token wrapped in an
// object of its own. The manager is reached through a class factory that is registered when this
// binary is loaded and revoked when it is unloaded.
std::filesystem::path contentFile()
{
    // A variable that is set but empty counts as unset, here and for XDG_CONFIG_HOME below.
    if (const char* file = std::getenv(kRepositoryContentVariable); file && *file)
        return file;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::filesystem::path(config) / "ktlov" / "repository.lov";
    // Without HOME the path is relative to the current directory: ./.config/ktlov/repository.lov.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "ktlov" / "repository.lov";
}

class LogonToken : public CComObjectRootEx<CComMultiThreadModel>, public IRepositoryLogonToken
{
public:
    BEGIN_COM_MAP(LogonToken)
    COM_INTERFACE_ENTRY(IRepositoryLogonToken)
    END_COM_MAP()

    STDMETHOD(get_Token)(BSTR* token) override
    {
        if (!token)
            return E_POINTER;
        return m_token.CopyTo(token);
    }
    CComBSTR m_token;
};

class Session : public CComObjectRootEx<CComMultiThreadModel>, public IRepositorySession
{
public:
    BEGIN_COM_MAP(Session)
    COM_INTERFACE_ENTRY(IRepositorySession)
    END_COM_MAP()

    STDMETHOD(GetService)(BSTR serverName, BSTR serviceName, IUnknown** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        // SysStringLen gives 0 for a null BSTR, so null and empty both mean this repository; a
        // named server is refused.
        if (SysStringLen(serverName) != 0)
            return repositoryError(E_INVALIDARG, u"No server " + std::u16string(serverName));
        // A null BSTR must not reach the u16string constructor, so it becomes the empty name and
        // ends in the "No service" error.
        const std::u16string name = serviceName ? serviceName : u"";
        if (name == u"OrraStore") {
            CComPtr<ISOrraStore> store;
            HRESULT hr = makeStore(m_content, &store);
            // The query gives the caller a reference of its own; the one held by the local pointer
            // is released on return.
            return FAILED(hr) ? hr : store.QueryInterface(service);
        }
        if (name == u"PSReportFactory")
            return makeReportFactory(m_content, service);
        return repositoryError(E_INVALIDARG, u"No service " + name);
    }

    STDMETHOD(get_LogonToken)(IRepositoryLogonToken** token) override
    {
        if (!token)
            return E_POINTER;
        *token = nullptr;
        CComObject<LogonToken>* made = nullptr;
        HRESULT hr = CComObject<LogonToken>::CreateInstance(&made);
        if (FAILED(hr))
            return hr;
        // CreateInstance returns an object with a reference count of 0. This temporary reference
        // keeps it alive through QueryInterface; the Release afterwards leaves the caller's
        // reference alone, or destroys the object if the query failed.
        made->AddRef();
        made->m_token = m_token;
        hr = made->QueryInterface(IID_IRepositoryLogonToken, reinterpret_cast<void**>(token));
        made->Release();
        return hr;
    }

    // Both fields are filled by LogonWithToken before the interface is handed out and are only
    // read by the methods here, so these take no lock.
    ContentPtr m_content;
    CComBSTR m_token;
};

class SessionManager : public CComObjectRootEx<CComMultiThreadModel>, public IRepositorySessionManager
{
public:
    BEGIN_COM_MAP(SessionManager)
    COM_INTERFACE_ENTRY(IRepositorySessionManager)
    END_COM_MAP()

    STDMETHOD(LogonWithToken)(BSTR token, IRepositorySession** session) override
    {
        if (!session)
            return E_POINTER;
        *session = nullptr;
        // Exceptions must not cross a COM method. An unreadable repository becomes E_FAIL with its
        // reason, while bad_alloc passes the inner catch and becomes E_OUTOFMEMORY.
        try {
            ContentPtr content;
            try {
                content = std::make_shared<const repository_content::Content>(
                    repository_content::Content::load(contentFile()));
            } catch (const repository_content::ContentError& e) {
                return repositoryError(E_FAIL, u"The repository cannot be read: " + win::fromUtf8(e.what()));
            }
            // Checked before a Session exists, so a refused token leaves the caller with a null
            // pointer and E_ACCESSDENIED.
            if (!content->issues(win::toUtf8(token ? token : u"")))
                return repositoryError(E_ACCESSDENIED, u"The logon token was not issued by this repository");
            CComObject<Session>* made = nullptr;
            HRESULT hr = CComObject<Session>::CreateInstance(&made);
            if (FAILED(hr))
                return hr;
            made->AddRef();
            made->m_content = content;
            made->m_token = token;
            hr = made->QueryInterface(IID_IRepositorySession, reinterpret_cast<void**>(session));
            made->Release();
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};

// Called through the class factory; each call makes a new manager, which costs little because it
// has no state of its own.
HRESULT makeSessionManager(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CComObject<SessionManager>* made = nullptr;
    HRESULT hr = CComObject<SessionManager>::CreateInstance(&made);
    if (FAILED(hr))
        return hr;
    made->AddRef();
    hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
}

com::StaticClassFactory g_sessionManagerFactory(makeSessionManager);

// Runs when the binary is loaded, before main in a linked program, so no explicit set-up call is
// needed.
__attribute__((constructor)) void registerRepositoryClasses()
{
    com::registerProcessClass(CLSID_SessionMgr, &g_sessionManagerFactory);
    registerPageServerClasses();
}

// Undoes the registrations in reverse order at unload or process exit.
__attribute__((destructor)) void revokeRepositoryClasses()
{
    revokePageServerClasses();
    com::revokeProcessClass(CLSID_SessionMgr);
}

} // namespace

// Empty on purpose: a reference to this symbol makes the linker take this object file from a
// static library, and with it the load-time registration, which nothing else refers to by name.
__attribute__((visibility("default"))) void linkRepositoryClasses() {}

} // namespace repository
