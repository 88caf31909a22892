// Engine objects as octet sequences for the LOV servant: the engine's XML serializer writes them into
// its memory stream, and the stream's bytes become the sequence (and back).
#include "lovcursor/lovhelper.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelperdetail.h"
#include "module/ktlogger.h"

#include "reportengine/serializer.h"

#include <cstdint>

using namespace lovhelper;

namespace
{
// What the serializer's options ask of a payload: null values left out, shared objects (and cyclic
// trees) written once, and a document a person can read.
constexpr LONG kPayloadOptions = KTXML_SKIP_EMPTY | KTXML_SHARE_OBJECTS | KTXML_INDENT;

// Logs the failing function and then raises hr. Callers dereference the checked pointers straight
// after this call, so it must not return. The default E_POINTER fits a null argument; the buffer
// checks pass E_OUTOFMEMORY instead.
void nullPointer(int line, const char16_t* function, HRESULT hr = E_POINTER)
{
    runtimeError(line, std::u16string(u"\nNULL pointer@") + function);
    throwOwnError(hr);
}

CComPtr<IKTXmlSerializer> createSerializer()
{
    CComPtr<IKTXmlSerializer> serializer;
    HRESULT hr = serializer.CoCreateInstance(CLSID_KTXmlSerializer, nullptr, kCreateContext);
    // The assertion goes to the log before throwIfFailed, because a failed creation leaves the
    // function there.
    if (g_assertsEnabled && !serializer)
        AssertToLogfile(kSource, __LINE__, "spXSerializer != NULL");
    throwIfFailed(hr);
    // A creation that reports success but yields no object becomes E_UNEXPECTED, so callers can
    // use the result without a null test.
    if (!serializer)
        throwOwnError(E_UNEXPECTED);
    return serializer;
}

CComPtr<IStream> createMemoryStream()
{
    CComPtr<IUnknown> memory;
    throwIfFailed(memory.CoCreateInstance(CLSID_VELMemoryStream, nullptr, kCreateContext));
    CComPtr<IStream> stream;
    // The QueryInterface reference keeps the object alive once memory releases its own at the end
    // of the function.
    throwIfFailed(memory->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)));
    return stream;
}
} // namespace

// Saves the object tree into a fresh memory stream and lets IStreamToBinaryArray copy the bytes
// out. Failures leave as exceptions, so S_OK is the only value returned.
HRESULT serialize(IUnknown* object, ZMA_ZMAktlov_SeqOctet* octets)
{
    if (!object || !octets)
        nullPointer(__LINE__, u"serialize");
    CComPtr<IKTXmlSerializer> serializer = createSerializer();
    CComPtr<IKTXmlSerialize> serializable;
    // An object without the serialize interface is reported as E_POINTER, whatever code
    // QueryInterface gave.
    if (FAILED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))) || !serializable)
    {
        runtimeError(__LINE__, u"\nNULL IKTXmlSerializer pointer@serialize");
        throwOwnError(E_POINTER);
    }
    CComPtr<IStream> stream = createMemoryStream();
    throwIfFailed(serializer->Save(serializable, stream, kPayloadOptions));
    throwIfFailed(stream->Commit(STGC_DEFAULT));
    throwIfFailed(IStreamToBinaryArray(stream, octets));
    return S_OK;
}

// The stream may arrive positioned anywhere, since its size comes from Stat and reading restarts
// at the beginning. The previous content of octets is replaced.
HRESULT IStreamToBinaryArray(CComPtr<IStream> stream, ZMA_ZMAktlov_SeqOctet* octets)
{
    if (!stream || !octets)
        nullPointer(__LINE__, u"IStreamToBinaryArray");
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out of the result, so there is no string to free afterwards.
    throwIfFailed(stream->Stat(&stat, STATFLAG_NONAME));
    // The sequence counts in 32 bits: a larger stream would be cut to its low bits.
    if (stat.cbSize.QuadPart > UINT32_MAX)
    {
        const std::u16string message = u"\nStat@IStreamToBinaryArray:\nThe stream is larger than an octet sequence can hold";
        runtimeError(__LINE__, message);
        postError(E_INVALIDARG, message);
        throw makeComError(E_INVALIDARG);
    }
    // The check above makes this cast lossless: 4294967295 bytes still pass, while one byte more
    // would have become 0 here.
    const auto size = static_cast<CORBA_ULong>(stat.cbSize.QuadPart);
    try
    {
        // Setting the length allocates the buffer. A CORBA allocation failure is translated so
        // that callers meet the same kind of error as from the COM calls.
        octets->length(size);
    }
    catch (const CORBA_NO_MEMORY&)
    {
        throwOwnError(E_OUTOFMEMORY);
    }
    if (size == 0)
        return S_OK; // an empty stream is an empty sequence, not a failed allocation
    if (!octets->get_buffer())
        nullPointer(__LINE__, u"IStreamToBinaryArray", E_OUTOFMEMORY);
    // Writing leaves the position behind the last byte, so without this seek a stream just saved
    // would yield nothing.
    LARGE_INTEGER start{};
    throwIfFailed(stream->Seek(start, STREAM_SEEK_SET, nullptr));
    ULONG read = 0;
    throwIfFailed(stream->Read(octets->get_buffer(), size, &read));
    // A read may succeed with fewer bytes than asked for. If Stat says 1000 and 900 arrive, the
    // length drops to 900 and no unfilled tail is passed on.
    octets->length(read);
    return S_OK;
}

// Counterpart of IStreamToBinaryArray. The caller owns the returned stream, and *stream stays null
// unless all bytes were written. An empty sequence gives an empty stream, not an error.
HRESULT BinaryArrayToIStream(const ZMA_ZMAktlov_SeqOctet* octets, IStream** stream)
{
    if (!octets || !stream)
        nullPointer(__LINE__, u"BinaryArrayToIStream");
    *stream = nullptr;
    CComPtr<IStream> memory = createMemoryStream();
    if (octets->length() != 0)
    {
        if (!octets->get_buffer())
            nullPointer(__LINE__, u"BinaryArrayToIStream", E_OUTOFMEMORY);
        ULONG written = 0;
        throwIfFailed(memory->Write(octets->get_buffer(), octets->length(), &written));
        // Write can report success for part of the data, so the count is compared as well; a
        // truncated document must not reach the serializer.
        if (written != octets->length())
            throwOwnError(STG_E_MEDIUMFULL);
        throwIfFailed(memory->Commit(STGC_DEFAULT));
    }
    *stream = memory.Detach();
    return S_OK;
}

HRESULT deSerialize(const ZMA_ZMAktlov_SeqOctet* octets, IUnknown** root)
{
    if (!octets || !root)
        nullPointer(__LINE__, u"deSerialize");
    *root = nullptr;
    CComPtr<IKTXmlSerializer> serializer = createSerializer();
    CComPtr<IVELObjectCreator> creator;
    HRESULT hr = creator.CoCreateInstance(CLSID_VELObjectCreator, nullptr, kCreateContext);
    if (g_assertsEnabled && !creator)
        AssertToLogfile(kSource, __LINE__, "objCreator != NULL");
    throwIfFailed(hr);
    // The creator is attached before Load so that it is in place when the tree is read.
    throwIfFailed(serializer->putref_ObjectCreator(creator));
    CComPtr<IStream> stream;
    // The return value needs no check, because every failure in there is thrown.
    BinaryArrayToIStream(octets, &stream);
    CComPtr<IUnknown> loaded;
    throwIfFailed(serializer->Load(stream, &loaded));
    // A missing root is only logged, and only with assertions on. The call then still returns S_OK
    // with *root null, so callers have to test the pointer.
    if (g_assertsEnabled && !loaded)
        AssertToLogfile(kSource, __LINE__, "spXEventHandler != NULL");
    *root = loaded.Detach();
    return S_OK;
}
