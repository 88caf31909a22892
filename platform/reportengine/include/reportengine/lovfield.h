// A node of the tree of fields of an LOV: one node per prompt level, linked from the root by Child;
// on each level a Sibling chain holds the level's own field first, then its description fields. The
// links are plain references, so a host (or a document) can make the tree cyclic: whoever walks it
// must stop at a node met before. Getters hand out a reference (null when the link is not set).
#pragma once

#include "reportengine/fields.h"
#include "reportengine/lovtypes.h"

struct ILOVField : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Field(IVELField** field) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Field(IVELField* field) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Sibling(ILOVField** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Sibling(ILOVField* sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Child(ILOVField** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Child(ILOVField* child) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SortOrder(LOVDSSortOrderEnum* order) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SortOrder(LOVDSSortOrderEnum order) = 0;
    // Deep (VARIANT_TRUE): a new node for every node reachable by Sibling and Child, linked as the
    // originals are; the engine fields are shared. A cyclic tree is E_INVALIDARG with error
    // information. Otherwise: one new node with this node's values and the same links.
    virtual HRESULT STDMETHODCALLTYPE Clone(VARIANT_BOOL deep, ILOVField** clone) = 0;
};
KT_INTERFACE_ID(ILOVField, "A783A592-33E7-4B56-AB19-41BC908D0E8C");

inline constexpr CLSID CLSID_LOVField = makeGuid("BAB30486-007C-4C0B-B29B-4BFC5DC878EC");
