// Type information of our own, in place of type libraries: per dispatch interface, its members with
// their names, DISPIDs, invoke kinds and parameter types, and a function that calls the member on an
// object. A module registers the descriptions of its type libraries (at static initialisation or in
// its attach); IDispatchImpl finds an interface's description by LIBID, version and IID.
//
// Version lookup is that of LoadRegTypeLib: a request for major.minor finds the registered library with
// the same major version and the highest minor version not below the one asked for, so a class written
// for 1.0 is served by a registered 1.5. The descriptions are constants of the module; the list is
// the module's own and is guarded by its own lock.
#pragma once

#include "atl/base.h"
#include "com/dispatch.h"

KT_ATL_HIDDEN_BEGIN
namespace atl
{
// Calls a member on self (the interface the member belongs to, as IUnknown*) with args converted to
// the parameter types, in declared order; writes the return value to result when result is not null.
// An argument that the member's C++ type cannot take (an interface it does not support) gives
// DISP_E_TYPEMISMATCH with its declared index in *badArg, and the member is not called.
using DispInvoker = HRESULT (*)(IUnknown* self, VARIANT* args, VARIANT* result, UINT* badArg);

struct DispMember
{
    DISPID dispid;
    const char16_t* name;
    WORD invokeKind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
    VARTYPE resultType; // VT_EMPTY when the member returns nothing
    const VARTYPE* paramTypes; // in declared order; a property put's value is the last
    UINT paramCount;
    DispInvoker invoke;
};

struct InterfaceDescription
{
    const IID* iid;
    const char16_t* name;
    const DispMember* members;
    UINT memberCount;
};

struct TypeLibDescription
{
    const GUID* libid;
    WORD major;
    WORD minor;
    const char16_t* name;       // "KTLOVLib"
    const char16_t* helpString; // the library's description, written by registration
    const InterfaceDescription* const* interfaces;
    UINT interfaceCount;
};

// Adds a description to this module's list; registering one twice is harmless.
void registerTypeLibDescription(const TypeLibDescription* lib) noexcept;
void unregisterTypeLibDescription(const TypeLibDescription* lib) noexcept;

// The library libid with the given major version and the highest minor version >= minor; null if none.
const TypeLibDescription* findTypeLibDescription(REFGUID libid, WORD major, WORD minor) noexcept;
// The interface iid of the library found as above; null if either is missing.
const InterfaceDescription* findInterfaceDescription(REFGUID libid, WORD major, WORD minor, REFIID iid) noexcept;
// The highest registered version of libid, whatever its major version; null if none.
const TypeLibDescription* findLatestTypeLibDescription(REFGUID libid) noexcept;

// Registers a description while the module's statics are initialised:
//     static const atl::TypeLibRegistration g_registerKtLovLib{kKtLovLib};
struct TypeLibRegistration
{
    explicit TypeLibRegistration(const TypeLibDescription& lib) noexcept : m_lib(&lib) { registerTypeLibDescription(m_lib); }
    ~TypeLibRegistration() { unregisterTypeLibDescription(m_lib); }
    TypeLibRegistration(const TypeLibRegistration&) = delete;
    TypeLibRegistration& operator=(const TypeLibRegistration&) = delete;

private:
    const TypeLibDescription* m_lib;
};
} // namespace atl
KT_ATL_HIDDEN_END
