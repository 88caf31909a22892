// System exceptions: the reason text, and the mapping from a repository id received in a
// SYSTEM_EXCEPTION reply to the class that is thrown.
#include "orb/exceptions.h"

#include "orb/strings.h"

#include <cstring>

// Copies nothing back to the caller, who keeps `reason`; a null one becomes an empty text. A
// string literal chooses this overload, but a plain `char*` or a non-const char array chooses the
// adopting one below, which frees it.
CORBA_SystemException::CORBA_SystemException(const char* reason, CORBA_ULong minor, CORBA_CompletionStatus status)
    : m_reason(reason ? reason : ""), m_minor(minor), m_completed(status)
{
}

// Owns `adoptedReason` from the moment of the call, so it must be text that CORBA_string_free
// accepts, and the caller must not use it afterwards.
CORBA_SystemException::CORBA_SystemException(char* adoptedReason, CORBA_ULong minor, CORBA_CompletionStatus status)
    : m_minor(minor), m_completed(status)
{
    // Copying the text can throw, and an object whose constructor throws gets no destructor call,
    // so the adopted string is released here on both paths.
    try {
        m_reason = adoptedReason ? adoptedReason : "";
    } catch (...) {
        CORBA_string_free(adoptedReason);
        throw;
    }
    CORBA_string_free(adoptedReason);
}

namespace {

// Gives an exception class a plain function of one common signature whose address the table can
// hold, since a constructor has no address to take.
template <class E>
[[noreturn]] void raise(CORBA_ULong minor, CORBA_CompletionStatus status)
{
    throw E("", minor, status);
}

struct Entry {
    const char* repId;
    void (*raise)(CORBA_ULong, CORBA_CompletionStatus);
};

// An exception class without a row here reaches the caller as CORBA_UNKNOWN, so a new class needs
// one.
const Entry g_standardExceptions[] = {
    {CORBA_UNKNOWN::s_repId, raise<CORBA_UNKNOWN>},
    {CORBA_BAD_PARAM::s_repId, raise<CORBA_BAD_PARAM>},
    {CORBA_NO_MEMORY::s_repId, raise<CORBA_NO_MEMORY>},
    {CORBA_IMP_LIMIT::s_repId, raise<CORBA_IMP_LIMIT>},
    {CORBA_COMM_FAILURE::s_repId, raise<CORBA_COMM_FAILURE>},
    {CORBA_INV_OBJREF::s_repId, raise<CORBA_INV_OBJREF>},
    {CORBA_NO_PERMISSION::s_repId, raise<CORBA_NO_PERMISSION>},
    {CORBA_INTERNAL::s_repId, raise<CORBA_INTERNAL>},
    {CORBA_MARSHAL::s_repId, raise<CORBA_MARSHAL>},
    {CORBA_INITIALIZE::s_repId, raise<CORBA_INITIALIZE>},
    {CORBA_NO_IMPLEMENT::s_repId, raise<CORBA_NO_IMPLEMENT>},
    {CORBA_BAD_TYPECODE::s_repId, raise<CORBA_BAD_TYPECODE>},
    {CORBA_BAD_OPERATION::s_repId, raise<CORBA_BAD_OPERATION>},
    {CORBA_NO_RESOURCES::s_repId, raise<CORBA_NO_RESOURCES>},
    {CORBA_NO_RESPONSE::s_repId, raise<CORBA_NO_RESPONSE>},
    {CORBA_PERSIST_STORE::s_repId, raise<CORBA_PERSIST_STORE>},
    {CORBA_BAD_INV_ORDER::s_repId, raise<CORBA_BAD_INV_ORDER>},
    {CORBA_TRANSIENT::s_repId, raise<CORBA_TRANSIENT>},
    {CORBA_FREE_MEM::s_repId, raise<CORBA_FREE_MEM>},
    {CORBA_INV_IDENT::s_repId, raise<CORBA_INV_IDENT>},
    {CORBA_INV_FLAG::s_repId, raise<CORBA_INV_FLAG>},
    {CORBA_INTF_REPOS::s_repId, raise<CORBA_INTF_REPOS>},
    {CORBA_BAD_CONTEXT::s_repId, raise<CORBA_BAD_CONTEXT>},
    {CORBA_OBJ_ADAPTER::s_repId, raise<CORBA_OBJ_ADAPTER>},
    {CORBA_DATA_CONVERSION::s_repId, raise<CORBA_DATA_CONVERSION>},
    {CORBA_OBJECT_NOT_EXIST::s_repId, raise<CORBA_OBJECT_NOT_EXIST>},
    {CORBA_TRANSACTION_REQUIRED::s_repId, raise<CORBA_TRANSACTION_REQUIRED>},
    {CORBA_TRANSACTION_ROLLEDBACK::s_repId, raise<CORBA_TRANSACTION_ROLLEDBACK>},
    {CORBA_INVALID_TRANSACTION::s_repId, raise<CORBA_INVALID_TRANSACTION>},
    {CORBA_INV_POLICY::s_repId, raise<CORBA_INV_POLICY>},
    {CORBA_CODESET_INCOMPATIBLE::s_repId, raise<CORBA_CODESET_INCOMPATIBLE>},
    {CORBA_TIMEOUT::s_repId, raise<CORBA_TIMEOUT>},
    {CORBA_BAD_QOS::s_repId, raise<CORBA_BAD_QOS>},
};

}  // namespace

// Every path ends in a throw. The minor code passes unchanged, while a status of 7, say, is
// lowered to CORBA_COMPLETED_MAYBE before the lookup.
void OBThrowSystemException(const char* repositoryId, CORBA_ULong minor, CORBA_CompletionStatus status)
{
    // A peer may send a status outside the three GIOP values; it becomes "maybe".
    if (status > CORBA_COMPLETED_MAYBE)
        status = CORBA_COMPLETED_MAYBE;
    if (repositoryId) {
        for (const Entry& e : g_standardExceptions) {
            // The whole id must match, version suffix included; the throw from the matching row
            // ends the loop.
            if (std::strcmp(e.repId, repositoryId) == 0)
                e.raise(minor, status);
        }
    }
    throw CORBA_UNKNOWN("", minor, status);
}
