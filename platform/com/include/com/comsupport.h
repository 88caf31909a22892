// The compiler's COM support classes: _com_error, _bstr_t, _variant_t, _com_ptr_t and
// _COM_SMARTPTR_TYPEDEF, with smart pointers for the base interfaces.
#pragma once

#include "com/bstrt.h"
#include "com/comerror.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/variantt.h"

_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(IClassFactory, __uuidof(IClassFactory));
_COM_SMARTPTR_TYPEDEF(IErrorInfo, __uuidof(IErrorInfo));
_COM_SMARTPTR_TYPEDEF(ICreateErrorInfo, __uuidof(ICreateErrorInfo));
_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo, __uuidof(ISupportErrorInfo));
