// The bridge between failures inside the system, which travel as _com_error, and the HRESULT with
// error information that every COM method of the system returns. All error information the system
// posts itself has one format: the repository source's CLSID, kErrorSource, and a description made
// of the operation name, one blank and the message.
#pragma once

#include "com/comerror.h"
#include "com/errorinfo.h"

// Source of every error object the system posts, whichever of its objects fails.
inline constexpr const OLECHAR kErrorSource[] = u"Ktlov.TWLOVDataSource";

// A failed call: the error information that the callee left on the thread travels with the
// exception (GetErrorInfo takes it off the thread). hr not negative: no error information, and the
// thread's is left alone.
_com_error makeComError(HRESULT hr);

// A failure the system detects by its own check, with no callee behind it: it carries no error
// information, and whatever an earlier call left on the thread is cleared so that the host cannot
// mistake that stale description for this failure.
_com_error makeOwnComError(HRESULT hr);

// Returns for hr >= 0; otherwise throws makeComError(hr).
void throwIfFailed(HRESULT hr);

// Returns for hr >= 0; otherwise throws makeOwnComError(hr).
void throwOwnError(HRESULT hr);

// At a COM boundary: posts e's error information on the thread (none clears the thread's) and
// returns e's HRESULT. A failure while posting never replaces that HRESULT: the host must see the
// result the method failed with (0x80044001 above all); what could not be posted is cleared.
HRESULT setErrorInfoFromComError(const _com_error& e);

// Posts new error information (GUID, source, description, set in this order) and returns hr. When it
// cannot be created or posted, the thread is left without error information and hr is still returned.
HRESULT setComErrorInfo(HRESULT hr, REFGUID guid, BSTR source, BSTR description);

// setComErrorInfo with the description "<operation> <message>"; the blank stands also when the message
// is empty. Throws _com_error(E_OUTOFMEMORY) when the description cannot be allocated.
HRESULT reportComError(HRESULT hr, REFGUID guid, BSTR source, BSTR operation, BSTR message);
