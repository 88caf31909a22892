// The ORB's exceptions. Every failure of the ORB reaches the caller as a CORBA_SystemException
// subclass thrown by value; a caller catches the class it handles (CORBA_COMM_FAILURE for a refused,
// reset or closed connection) and CORBA_SystemException or CORBA_Exception for the rest.
#pragma once

#include "orb/types.h"

#include <string>

// Gives each standard CORBA system exception its own C++ class, so a failure can be caught as that
// class, as any system exception or as any CORBA exception. The root fixes what a handler can ask
// of an exception it knows only by reference: its name, its repository id and a rethrow that keeps
// its class. The system layer adds the reason, minor code and completion status, and a template
// below it implements the three virtuals from two constants in each concrete class.
// OBThrowSystemException goes the other way, from a repository id to a thrown class. The first
// matching handler wins, so a concrete class must be caught before its bases.
class CORBA_Exception {
public:
    // Virtual, so deleting through a base pointer also runs the derived destructor, which frees
    // the reason string.
    virtual ~CORBA_Exception() = default;
    // For the standard exceptions this and _rep_id return constants with static storage: the
    // caller must not free them, and they outlive the exception.
    virtual const char* _name() const = 0;
    virtual const char* _rep_id() const = 0;
    // Throws a copy of the most-derived exception.
    [[noreturn]] virtual void _raise() const = 0;
};

// Stays abstract, since it leaves the three virtuals of its base unimplemented. It can therefore
// be caught only by reference, and code that holds one rethrows it with _raise.
class CORBA_SystemException : public CORBA_Exception {
public:
    // The reason text: a constant text is copied; a text made by CORBA_string_dup is adopted and
    // freed here, so `throw CORBA_UNKNOWN(CORBA_string_dup(""), 0, CORBA_COMPLETED_NO)` leaks nothing.
    CORBA_SystemException(const char* reason = "", CORBA_ULong minor = 0,
                          CORBA_CompletionStatus status = CORBA_COMPLETED_NO);
    // Overload resolution decides ownership. A string literal or a const char* takes the
    // constructor above; a non-const char* passed with all three arguments takes this one, so such
    // a pointer must come from CORBA_string_dup. Because there are no defaults here, a char*
    // passed alone or with just a minor code goes to the copying constructor and still belongs to
    // the caller.
    CORBA_SystemException(char* adoptedReason, CORBA_ULong minor, CORBA_CompletionStatus status);

    // The pointer refers to the exception's own string, so it is valid only while this object
    // lives; copy the text to keep it after the handler ends.
    const char* reason() const { return m_reason.c_str(); }
    CORBA_ULong minor() const { return m_minor; }
    CORBA_CompletionStatus completed() const { return m_completed; }

    // The setters change this object alone. A later _raise copies the values held at that moment,
    // so a handler can adjust the minor code or status before passing the exception on.
    void minor(CORBA_ULong value) { m_minor = value; }
    void completed(CORBA_CompletionStatus value) { m_completed = value; }

private:
    // Held by value, so each thrown copy has its own text and nothing depends on the buffer the
    // thrower passed in.
    std::string m_reason;
    CORBA_ULong m_minor;
    // Tells the caller whether the operation ran. The constructor's default is CORBA_COMPLETED_NO,
    // so code that fails after the operation ran, or may have run, has to pass the status
    // explicitly.
    CORBA_CompletionStatus m_completed;
};

// The part every standard exception shares; Derived names itself in s_name and s_repId, the
// repository id being "IDL:omg.org/CORBA/<name>:1.0".
template <class Derived>
class OBStandardException : public CORBA_SystemException {
public:
    using CORBA_SystemException::CORBA_SystemException;
    // Derived is still incomplete when this template is named as its base, but the body is
    // instantiated later, when the constants are visible. A concrete class that lacks one of them
    // fails to compile.
    const char* _name() const override { return Derived::s_name; }
    const char* _rep_id() const override { return Derived::s_repId; }
    // The cast is valid only if the object really is a Derived, so each class must pass itself as
    // the template argument. The throw copies the static type: a CORBA_TIMEOUT held as
    // CORBA_Exception& leaves here as CORBA_TIMEOUT, with its reason, minor code and status. A
    // class derived further from a concrete one would be cut down to that one unless it overrides
    // this.
    [[noreturn]] void _raise() const override { throw static_cast<const Derived&>(*this); }
};

// Sets the pattern for the classes below: no data of its own, constructors inherited through both
// layers, and two constants. For example, CORBA_UNKNOWN("x", 5) holds reason "x", minor 5 and
// CORBA_COMPLETED_NO.
class CORBA_UNKNOWN : public OBStandardException<CORBA_UNKNOWN> {
public:
    using OBStandardException::OBStandardException;
    // Public because the base template reads it and has no special access to Derived.
    static constexpr const char* s_name = "UNKNOWN";
    // Written out separately from s_name; nothing checks that the two agree, so a new class must
    // keep them in step by hand.
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/UNKNOWN:1.0";
};

class CORBA_BAD_PARAM : public OBStandardException<CORBA_BAD_PARAM> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_PARAM";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_PARAM:1.0";
};

// OBBuffer::resize raises this when it cannot get the memory.
class CORBA_NO_MEMORY : public OBStandardException<CORBA_NO_MEMORY> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "NO_MEMORY";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/NO_MEMORY:1.0";
};

class CORBA_IMP_LIMIT : public OBStandardException<CORBA_IMP_LIMIT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "IMP_LIMIT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/IMP_LIMIT:1.0";
};

// A connection can break after the request was sent, so check completed() before repeating an
// operation that must not run twice.
class CORBA_COMM_FAILURE : public OBStandardException<CORBA_COMM_FAILURE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "COMM_FAILURE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/COMM_FAILURE:1.0";
};

// Raised by CORBA_Object::_OB_forward when a location forward names a nil target.
class CORBA_INV_OBJREF : public OBStandardException<CORBA_INV_OBJREF> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INV_OBJREF";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INV_OBJREF:1.0";
};

class CORBA_NO_PERMISSION : public OBStandardException<CORBA_NO_PERMISSION> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "NO_PERMISSION";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/NO_PERMISSION:1.0";
};

class CORBA_INTERNAL : public OBStandardException<CORBA_INTERNAL> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INTERNAL";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INTERNAL:1.0";
};

// The decoders' answer to octets that are missing, counts that cannot fit and nesting that is too
// deep.
class CORBA_MARSHAL : public OBStandardException<CORBA_MARSHAL> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "MARSHAL";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/MARSHAL:1.0";
};

class CORBA_INITIALIZE : public OBStandardException<CORBA_INITIALIZE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INITIALIZE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INITIALIZE:1.0";
};

// Also what a call on a reference without a client gives: there is no target to send the request
// to.
class CORBA_NO_IMPLEMENT : public OBStandardException<CORBA_NO_IMPLEMENT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "NO_IMPLEMENT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/NO_IMPLEMENT:1.0";
};

class CORBA_BAD_TYPECODE : public OBStandardException<CORBA_BAD_TYPECODE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_TYPECODE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_TYPECODE:1.0";
};

class CORBA_BAD_OPERATION : public OBStandardException<CORBA_BAD_OPERATION> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_OPERATION";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_OPERATION:1.0";
};

class CORBA_NO_RESOURCES : public OBStandardException<CORBA_NO_RESOURCES> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "NO_RESOURCES";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/NO_RESOURCES:1.0";
};

class CORBA_NO_RESPONSE : public OBStandardException<CORBA_NO_RESPONSE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "NO_RESPONSE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/NO_RESPONSE:1.0";
};

class CORBA_PERSIST_STORE : public OBStandardException<CORBA_PERSIST_STORE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "PERSIST_STORE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/PERSIST_STORE:1.0";
};

class CORBA_BAD_INV_ORDER : public OBStandardException<CORBA_BAD_INV_ORDER> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_INV_ORDER";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0";
};

// By CORBA convention the failure may pass and the request can be tried again, unlike
// CORBA_OBJECT_NOT_EXIST, which is a lasting answer about the object.
class CORBA_TRANSIENT : public OBStandardException<CORBA_TRANSIENT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "TRANSIENT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/TRANSIENT:1.0";
};

class CORBA_FREE_MEM : public OBStandardException<CORBA_FREE_MEM> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "FREE_MEM";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/FREE_MEM:1.0";
};

class CORBA_INV_IDENT : public OBStandardException<CORBA_INV_IDENT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INV_IDENT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INV_IDENT:1.0";
};

class CORBA_INV_FLAG : public OBStandardException<CORBA_INV_FLAG> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INV_FLAG";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INV_FLAG:1.0";
};

class CORBA_INTF_REPOS : public OBStandardException<CORBA_INTF_REPOS> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INTF_REPOS";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INTF_REPOS:1.0";
};

class CORBA_BAD_CONTEXT : public OBStandardException<CORBA_BAD_CONTEXT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_CONTEXT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_CONTEXT:1.0";
};

class CORBA_OBJ_ADAPTER : public OBStandardException<CORBA_OBJ_ADAPTER> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "OBJ_ADAPTER";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0";
};

class CORBA_DATA_CONVERSION : public OBStandardException<CORBA_DATA_CONVERSION> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "DATA_CONVERSION";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/DATA_CONVERSION:1.0";
};

// CORBA_Object::_non_existent turns this one into a true result instead of letting it reach the
// caller.
class CORBA_OBJECT_NOT_EXIST : public OBStandardException<CORBA_OBJECT_NOT_EXIST> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "OBJECT_NOT_EXIST";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
};

class CORBA_TRANSACTION_REQUIRED : public OBStandardException<CORBA_TRANSACTION_REQUIRED> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "TRANSACTION_REQUIRED";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/TRANSACTION_REQUIRED:1.0";
};

class CORBA_TRANSACTION_ROLLEDBACK : public OBStandardException<CORBA_TRANSACTION_ROLLEDBACK> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "TRANSACTION_ROLLEDBACK";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/TRANSACTION_ROLLEDBACK:1.0";
};

class CORBA_INVALID_TRANSACTION : public OBStandardException<CORBA_INVALID_TRANSACTION> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INVALID_TRANSACTION";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INVALID_TRANSACTION:1.0";
};

class CORBA_INV_POLICY : public OBStandardException<CORBA_INV_POLICY> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "INV_POLICY";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/INV_POLICY:1.0";
};

class CORBA_CODESET_INCOMPATIBLE : public OBStandardException<CORBA_CODESET_INCOMPATIBLE> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "CODESET_INCOMPATIBLE";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/CODESET_INCOMPATIBLE:1.0";
};

// Raised when the reply time-out runs out. It is not a subclass of CORBA_COMM_FAILURE, so a
// handler for broken connections does not catch it.
class CORBA_TIMEOUT : public OBStandardException<CORBA_TIMEOUT> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "TIMEOUT";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/TIMEOUT:1.0";
};

class CORBA_BAD_QOS : public OBStandardException<CORBA_BAD_QOS> {
public:
    using OBStandardException::OBStandardException;
    static constexpr const char* s_name = "BAD_QOS";
    static constexpr const char* s_repId = "IDL:omg.org/CORBA/BAD_QOS:1.0";
};

// Throws the system exception whose repository id is given (as a peer's SYSTEM_EXCEPTION reply names
// it); an id that is not a standard one becomes CORBA_UNKNOWN with the same minor code and status.
[[noreturn]] void OBThrowSystemException(const char* repositoryId, CORBA_ULong minor,
                                         CORBA_CompletionStatus status);
