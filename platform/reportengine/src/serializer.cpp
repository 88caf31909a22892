// The engine's XML serializer object, its memory stream and its object creator.
#include "objects.h"
#include "engineobjects.h"
#include "xmlformat.h"

#include "reportengine/serializer.h"

#include "atl/errorinfo.h"

#include <new>
#include <vector>

namespace reportengine
{
namespace
{
// A stream never reads more than this into memory for a load.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 31;

// Puts the reason into the thread's COM error information under the serializer's class and
// interface, and gives back hr unchanged, since AtlReportError returns a nonzero code it is
// handed. A caller can therefore return the result directly.
HRESULT loadFailure(HRESULT hr, const std::u16string& reason)
{
    std::u16string text = u"Engine object document: " + reason;
    return AtlReportError(CLSID_KTXmlSerializer, text.c_str(), IID_IKTXmlSerializer, hr);
}

// Holds one piece of state, the object creator a load uses. Saving and loading themselves happen
// in writeXmlDocument and readXmlDocument; this class checks pointers, gathers the bytes and turns
// failures into results.
class ATL_NO_VTABLE XmlSerializer : public CComObjectRootEx<CComMultiThreadModel>, public IKTXmlSerializer
{
public:
    BEGIN_COM_MAP(XmlSerializer)
    COM_INTERFACE_ENTRY(IKTXmlSerializer)
    END_COM_MAP()

    STDMETHOD(Save)(IKTXmlSerialize* object, IStream* stream, LONG options) override
    {
        if (!object || !stream)
            return E_POINTER;
        return writeXmlDocument(object, stream, options);
    }

    STDMETHOD(Load)(IStream* stream, IUnknown** root) override
    {
        // The root is cleared before the stream is looked at, so a call without a stream still
        // leaves the caller a null pointer and not an old one.
        if (!root)
            return E_POINTER;
        *root = nullptr;
        if (!stream)
            return E_POINTER;
        try
        {
            // An empty stream is no error here: it leaves the vector empty, and readXmlDocument
            // judges a document of size 0.
            std::vector<unsigned char> bytes;
            HRESULT hr = readAll(stream, bytes);
            if (FAILED(hr))
                return hr;
            // The local pointer holds its own reference, so the creator outlives the load even if
            // putref_ObjectCreator replaces the member meanwhile. Without a creator set, the
            // engine's own one is made for this load and is not kept in the member.
            CComPtr<IVELObjectCreator> creator = m_creator;
            if (!creator && FAILED(hr = makeObjectCreator(IID_IVELObjectCreator, reinterpret_cast<void**>(&creator))))
                return hr;
            std::u16string reason;
            hr = readXmlDocument(bytes.data(), bytes.size(), creator, root, reason);
            // The reason is filled in by the reader and matters on failure only. A success code
            // passes through as it is.
            return FAILED(hr) ? loadFailure(hr, reason) : hr;
        }
        catch (const std::bad_alloc&)
        {
            // A C++ exception must not cross a COM method, so running out of memory while the
            // bytes or the error text grow becomes a result.
            return E_OUTOFMEMORY;
        }
    }

    STDMETHOD(putref_ObjectCreator)(IVELObjectCreator* creator) override
    {
        // The smart pointer takes a reference and releases the creator it held. A null creator is
        // accepted and brings back the engine's default at the next load.
        m_creator = creator;
        return S_OK;
    }

private:
    // The whole stream from its start, whatever its position.
    static HRESULT readAll(IStream* stream, std::vector<unsigned char>& bytes)
    {
        // A zero offset from STREAM_SEEK_SET is the start, so a stream that was just written can
        // be loaded without the caller rewinding it.
        LARGE_INTEGER start{};
        HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr))
            return hr;
        unsigned char block[65536];
        for (;;)
        {
            ULONG read = 0;
            hr = stream->Read(block, sizeof block, &read);
            if (FAILED(hr))
                return hr;
            // The end is a read that gives no bytes. A short read does not end the loop, because a
            // stream may return less than was asked for before its end.
            if (read == 0)
                return S_OK;
            // Tested before the block is appended, so the vector never grows past the limit. With
            // 2147418112 bytes held, a full block of 65536 makes exactly 2147483648 and is taken;
            // one byte more is refused.
            if (bytes.size() + read > kMaxDocumentBytes)
                return loadFailure(E_INVALIDARG, u"The stream is larger than a document may be");
            bytes.insert(bytes.end(), block, block + read);
        }
    }

    CComPtr<IVELObjectCreator> m_creator;
};

// The engine's memory stream: the platform's memory stream under the engine's class.
class ATL_NO_VTABLE MemoryStream : public CComObjectRootEx<CComMultiThreadModel>, public IVELMemoryStream
{
public:
    // A COM map answers for the interfaces it lists and no others, so the base interfaces IStream
    // and ISequentialStream need entries of their own for callers that ask for a plain stream.
    BEGIN_COM_MAP(MemoryStream)
    COM_INTERFACE_ENTRY(IVELMemoryStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    HRESULT FinalConstruct() { return com::createMemoryStream(&m_inner); }

    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override { return m_inner->Read(pv, cb, pcbRead); }
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        return m_inner->Write(pv, cb, pcbWritten);
    }
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        return m_inner->Seek(move, origin, position);
    }
    STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        return m_inner->CopyTo(target, cb, read, written);
    }
    STDMETHOD(Commit)(DWORD flags) override { return m_inner->Commit(flags); }
    STDMETHOD(Revert)() override { return m_inner->Revert(); }
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override
    {
        return m_inner->LockRegion(offset, cb, type);
    }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override
    {
        return m_inner->UnlockRegion(offset, cb, type);
    }
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
    STDMETHOD(Clone)(IStream** clone) override { return m_inner->Clone(clone); }

private:
    // Set by FinalConstruct, whose failure makes the creation of the object fail. The forwarding
    // methods use it without a null check for that reason.
    CComPtr<IStream> m_inner;
};

// The engine classes that persist, by the type name they write. A class that joins the format adds
// its entry here.
struct PersistentClass
{
    // Must equal what the class returns from persistName, or a saved object cannot be made again:
    // VELValue writes "Value", so its entry is "Value" and not the class name.
    const char16_t* typeName;
    // Makes a new object and asks it for the interface the caller wants.
    ObjectMaker maker;
};

// Searched from the top with the first match taken, so each type name may stand here once.
const PersistentClass kPersistentClasses[] = {
    {u"PropertyBag", makePropertyBag},
    {u"ConnectionInfo", makeConnectionInfo},
    {u"ConnectionInfos", makeConnectionInfos},
    {u"Values", makeVELValues},
    {u"Value", makeVELValue},
    {u"RangeValue", makeVELRangeValue},
    {u"ParameterField", makeParameterField},
    {u"DBField", makeDBField},
    {u"Fields", makeFields},
    {u"Strings", makeStrings},
    {u"LOVField", makeLOVField},
    {u"GroupPath", makeGroupPath},
    {u"RowsetMetaData", makeRowsetMetaData},
    {u"Table", makeTable},
    {u"Tables", makeTables},
    {u"Database", makeDatabase},
    // What a report reads and the rows it gives.
    {u"QueryDefinition", makeQueryDefinition},
    {u"QueryJoins", makeQueryJoins},
    {u"QueryJoin", makeQueryJoin},
    {u"QueryJoinLinks", makeQueryJoinLinks},
    {u"QueryJoinLink", makeQueryJoinLink},
    {u"RecordBatch", makeRecordBatch},
    {u"RecordBatches", makeRecordBatches},
    {u"Rowset", makeRowset},
};

class ATL_NO_VTABLE ObjectCreator : public CComObjectRootEx<CComMultiThreadModel>, public IVELObjectCreator
{
public:
    BEGIN_COM_MAP(ObjectCreator)
    COM_INTERFACE_ENTRY(IVELObjectCreator)
    END_COM_MAP()

    // Every version of a type is made by the one class: a class reads the members it knows.
    STDMETHOD(CreateObject)(LPCOLESTR typeName, LPCOLESTR, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The output is already null at this point, so a missing or unknown type name leaves the
        // caller with a null object beside the error.
        if (!typeName)
            return E_INVALIDARG;
        // The view compares whole names, character by character and with case: "Value" finds
        // makeVELValue, while "value" or "Values2" finds nothing and ends in
        // CLASS_E_CLASSNOTAVAILABLE.
        for (const PersistentClass& entry : kPersistentClasses)
            if (std::u16string_view(entry.typeName) == typeName)
                return entry.maker(riid, object);
        return CLASS_E_CLASSNOTAVAILABLE;
    }
};
} // namespace

// The classes sit in an unnamed namespace, so code elsewhere gets them through these functions.
// Load also uses makeObjectCreator for its default creator.
HRESULT makeXmlSerializer(REFIID riid, void** ppv) { return createObject<XmlSerializer>(riid, ppv); }
HRESULT makeMemoryStream(REFIID riid, void** ppv) { return createObject<MemoryStream>(riid, ppv); }
HRESULT makeObjectCreator(REFIID riid, void** ppv) { return createObject<ObjectCreator>(riid, ppv); }
} // namespace reportengine
