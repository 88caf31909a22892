// The engine's XML serializer: it saves an object that answers IKTXmlSerialize into a stream as one
// XML document, and loads the root object of such a document back, creating the objects it meets
// through an object creator (the engine's own, CLSID_VELObjectCreator, knows every engine class
// that persists). The format is described in platform/reportengine/README.md. The engine's memory
// stream is an IStream over memory; IVELMemoryStream adds nothing to IStream.
#pragma once

#include "com/stream.h"
#include "hostxml/persist.h"

// Options of IKTXmlSerializer::Save, combined by or.
inline constexpr LONG KTXML_SKIP_EMPTY = 1;    // null strings and null objects are left out
inline constexpr LONG KTXML_SHARE_OBJECTS = 2; // an object met again is written as a reference to it
inline constexpr LONG KTXML_INDENT = 4;        // one element a line, indented by depth

struct IKTXmlSerializer : IUnknown
{
    // Writes the document at the stream's position. On failure the stream may hold part of it.
    virtual HRESULT STDMETHODCALLTYPE Save(IKTXmlSerialize* object, IStream* stream, LONG options) = 0;
    // Reads the whole stream from its start (wherever it is positioned) and hands out the root
    // object with one reference. A stream that holds no document, or a document that does not parse
    // or names a type the creator does not know, fails with error information and no object.
    virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, IUnknown** root) = 0;
    // The creator that Load uses; null puts the engine's own back.
    virtual HRESULT STDMETHODCALLTYPE putref_ObjectCreator(IVELObjectCreator* creator) = 0;
};
KT_INTERFACE_ID(IKTXmlSerializer, "D2200F61-0B73-4F76-88D3-4086EB653B94");

struct IVELMemoryStream : IStream
{
};
KT_INTERFACE_ID(IVELMemoryStream, "47F16698-75AC-4F77-80B1-18456248F1A1");

inline constexpr CLSID CLSID_KTXmlSerializer = makeGuid("74566D52-5537-4950-9FA1-5D3083CAC712");
inline constexpr CLSID CLSID_VELObjectCreator = makeGuid("DE8BFDFC-CA7F-4BA1-B7A6-548F4D70960A");
inline constexpr CLSID CLSID_VELMemoryStream = makeGuid("49FC3269-1175-46F9-8120-2FF8108B58A0");
