// The serialization context: one document's ids, shared contents and version, with the flags and the
// creator. Its lock guards every member; it is never held while an object is called (the content
// comparison saves objects), so an object may use the context from inside such a call.
#include "internal.h"

#include "atl/object.h"

#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace hostxml
{
namespace
{
// COM guarantees one IUnknown pointer per object, while its other interface pointers may differ.
// Pointers must therefore be passed through here before they are compared as objects. The result
// is null for a null object, and also when the query fails, because the HRESULT is dropped;
// callers test the pointer.
CComPtr<IUnknown> identityOf(IUnknown* object)
{
    CComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return identity;
}

// The methods that fill the tables serve the two directions of one document. Saving goes through
// GetObjectId, GetContentId and RegisterContent; loading goes through RegisterObject, FindObject,
// RegisterContent and FindObjectByContentId. Each call takes the lock for itself, so a sequence of
// calls is not atomic.
class ATL_NO_VTABLE SerializeContext : public CComObjectRootEx<CComMultiThreadModel>,
                                       public IXmlSerializeContext
{
public:
    BEGIN_COM_MAP(SerializeContext)
    COM_INTERFACE_ENTRY(IXmlSerializeContext)
    END_COM_MAP()

    void init(ULONG flags, IVELObjectCreator* creator)
    {
        // No lock is taken here: createSerializeContext calls this before any other code has a
        // pointer to the object.
        m_flags = flags;
        m_creator = creator;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        return guarded(
            [&]() -> HRESULT
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ids.clear();
                // Ids start at 1 again because they are unique only within a document; 0 stays
                // free to mean "no id".
                m_nextId = 1;
                m_objects.clear();
                m_contents.clear();
                m_version.Empty();
                return S_OK;
            });
    }

    // Finds the object by its COM identity, so two interface pointers to one object get the same
    // id. Ids follow the order of first sight: for the objects A, B, A the answers are 1, 2, 1.
    // The search is linear over all objects seen since the last Reset.
    HRESULT STDMETHODCALLTYPE GetObjectId(IUnknown* object, LONG* id) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!id)
                    return E_POINTER;
                // The query calls into the object, so it is done before the lock is taken.
                CComPtr<IUnknown> identity = identityOf(object);
                if (!identity)
                    return E_INVALIDARG;
                try
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    for (const auto& [known, knownId] : m_ids)
                        if (known.p == identity.p)
                        {
                            *id = knownId;
                            return S_OK;
                        }
                    // The table keeps a reference as well as the pointer. Without it an object
                    // freed during the save could leave its address to a new one, which would then
                    // be given the old id. The id is advanced only after the insertion, so running
                    // out of memory uses up no number.
                    m_ids.emplace_back(identity, m_nextId);
                    *id = m_nextId++;
                    return S_OK;
                }
                catch (const std::bad_alloc&)
                {
                    return E_OUTOFMEMORY;
                }
            });
    }

    HRESULT STDMETHODCALLTYPE FindObject(LONG id, IUnknown** object) override
    {
        return find(m_objects, id, object);
    }

    // Stores a reference to the object for FindObject. A second registration under the same id
    // replaces the first, so the last object read wins.
    HRESULT STDMETHODCALLTYPE RegisterObject(LONG id, IUnknown* object) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (id == 0 || !object)
                    return S_FALSE; // an object without an id is never referred to
                try
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_objects[id] = object;
                    return S_OK;
                }
                catch (const std::bad_alloc&)
                {
                    return E_OUTOFMEMORY;
                }
            });
    }

    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved18() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetFlags(ULONG* flags) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!flags)
                    return E_POINTER;
                std::lock_guard<std::mutex> lock(m_mutex);
                *flags = m_flags;
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE SetFlags(ULONG flags) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_flags = flags;
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE SetObjectCreator(IVELObjectCreator* creator) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_creator = creator;
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE GetObjectCreator(IVELObjectCreator** creator) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!creator)
                    return E_POINTER;
                std::lock_guard<std::mutex> lock(m_mutex);
                *creator = m_creator;
                // The reference is added under the lock; otherwise SetObjectCreator on another
                // thread could release the creator between the copy and the AddRef.
                if (*creator)
                    (*creator)->AddRef();
                // Having no creator is a valid state and not a failure: the caller gets null and
                // S_FALSE.
                return *creator ? S_OK : S_FALSE;
            });
    }

    // Compares objects by the XML text that contentText produces for each. With A registered under
    // 1 and B under 4, an object whose text equals B's is compared with A, then with B, and gets 4
    // and S_OK. Candidates come in ascending id order, so the lowest matching id wins. When
    // nothing matches, the id stays 0 and the result is S_FALSE.
    HRESULT STDMETHODCALLTYPE GetContentId(IUnknown* object, LONG* contentId) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!contentId)
                    return E_POINTER;
                *contentId = 0;
                CComPtr<IUnknown> identity = identityOf(object);
                if (!identity)
                    return E_INVALIDARG;
                try
                {
                    std::u16string text;
                    // Saves the whole object into a scratch document, so the cost grows with
                    // everything below it. An object that cannot be saved makes the call fail.
                    HRESULT hr = contentText(object, text);
                    if (FAILED(hr))
                        return hr;
                    // The candidates are copied out, with references, so that they can be saved
                    // without the lock and stay alive if Reset empties the table meanwhile.
                    std::vector<std::pair<LONG, CComPtr<IUnknown>>> candidates;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        // The object itself is left out. It would always equal its own content,
                        // and the caller would be told to write a reference from the object to
                        // itself.
                        for (const auto& [id, entry] : m_contents)
                            if (identityOf(entry.object).p != identity.p)
                                candidates.emplace_back(id, entry.object);
                    }
                    for (const auto& [id, candidate] : candidates)
                    {
                        std::u16string candidateText;
                        if (!cachedText(id, candidateText))
                        {
                            // A candidate that cannot be saved is passed over and does not fail
                            // the search. Nothing is cached for it, so the next search tries it
                            // again.
                            if (FAILED(contentText(candidate, candidateText)))
                                continue;
                            std::lock_guard<std::mutex> lock(m_mutex);
                            // The entry is looked up again because the lock was free while the
                            // text was being made, and Reset may have removed it. The comparison
                            // below uses the local copy and works either way.
                            auto it = m_contents.find(id);
                            if (it != m_contents.end())
                            {
                                it->second.text = candidateText;
                                it->second.hasText = true;
                            }
                        }
                        if (candidateText == text)
                        {
                            *contentId = id;
                            return S_OK;
                        }
                    }
                    return S_FALSE;
                }
                catch (const std::bad_alloc&)
                {
                    return E_OUTOFMEMORY;
                }
            });
    }

    HRESULT STDMETHODCALLTYPE FindObjectByContentId(LONG contentId, IUnknown** object) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!object)
                    return E_POINTER;
                *object = nullptr;
                std::lock_guard<std::mutex> lock(m_mutex);
                // This table is separate from the one FindObject reads: an object registered only
                // with RegisterObject is not found here.
                auto it = m_contents.find(contentId);
                if (it == m_contents.end())
                    return S_FALSE;
                *object = it->second.object;
                (*object)->AddRef();
                return S_OK;
            });
    }

    // The text is not computed here, so registering costs little when no comparison follows.
    // Registering an id again replaces its object.
    HRESULT STDMETHODCALLTYPE RegisterContent(LONG id, IUnknown* object) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (id == 0 || !object)
                    return S_FALSE;
                try
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    Content& entry = m_contents[id];
                    entry.object = object;
                    // Drops a text cached for an object registered earlier under this id; without
                    // this, GetContentId would compare against the old object's content.
                    entry.hasText = false;
                    return S_OK;
                }
                catch (const std::bad_alloc&)
                {
                    return E_OUTOFMEMORY;
                }
            });
    }

    HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!version)
                    return E_POINTER;
                std::lock_guard<std::mutex> lock(m_mutex);
                *version = m_version.Copy();
                // A null copy of a version that is set can only mean that memory ran out. It must
                // not pass for "no version", which is null with S_FALSE.
                if (m_version && !*version)
                    return E_OUTOFMEMORY;
                return *version ? S_OK : S_FALSE;
            });
    }
    HRESULT STDMETHODCALLTYPE SetVersion(BSTR version) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_version.AssignBSTR(version);
            });
    }

private:
    // One registered object with its comparison text. The text is a snapshot from the first
    // comparison and does not follow later changes to the object.
    struct Content
    {
        CComPtr<IUnknown> object;
        std::u16string text; // computed on first comparison
        // A separate flag, so that whether a text has been computed never depends on what the text
        // contains.
        bool hasText = false;
    };

    // Looks up an id and returns the object with a reference for the caller, or null and S_FALSE.
    // The table is passed by reference but read only under the lock.
    HRESULT find(const std::map<LONG, CComPtr<IUnknown>>& table, LONG id, IUnknown** object)
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = table.find(id);
        if (it == table.end())
            return S_FALSE;
        *object = it->second;
        (*object)->AddRef();
        // The stored pointer is never null, since RegisterObject refuses null objects; that is why
        // AddRef needs no test.
        return S_OK;
    }

    // Copies the text out under the lock, because a pointer into the entry could dangle once
    // another thread calls Reset. False means that the id is unknown or its text not yet computed.
    bool cachedText(LONG id, std::u16string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_contents.find(id);
        if (it == m_contents.end() || !it->second.hasText)
            return false;
        text = it->second.text;
        return true;
    }

    // Not recursive: code that holds it must not call find, cachedText or a public method, since
    // each of them locks it again.
    std::mutex m_mutex;
    ULONG m_flags = 0;                                     // guarded by m_mutex
    CComPtr<IVELObjectCreator> m_creator;                  // guarded by m_mutex
    CComBSTR m_version;                                    // guarded by m_mutex
    std::vector<std::pair<CComPtr<IUnknown>, LONG>> m_ids; // saving; guarded by m_mutex
    // The next id to give out; it goes up by one for each new object in GetObjectId.
    LONG m_nextId = 1;                                     // guarded by m_mutex
    std::map<LONG, CComPtr<IUnknown>> m_objects;           // loading; guarded by m_mutex
    std::map<LONG, Content> m_contents;                    // both; guarded by m_mutex
};

} // namespace

HRESULT createSerializeContext(ULONG flags, IVELObjectCreator* creator, IXmlSerializeContext** context)
{
    if (!context)
        return E_POINTER;
    *context = nullptr;
    CComObject<SerializeContext>* object = nullptr;
    HRESULT hr = CComObject<SerializeContext>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // CreateInstance returns the object without a reference; the QueryInterface below adds the
    // first one, which belongs to the caller.
    object->init(flags, creator);
    return object->QueryInterface(IID_IXmlSerializeContext, reinterpret_cast<void**>(context));
}

} // namespace hostxml
