// HRESULT construction and the error codes the system and the platform layer return. Values are
// those of Windows, so a result read in a log means what it means there.
#pragma once

#include "win/types.h"

// Defines 32-bit results in which the top bit marks failure, the bits from 16 up name the facility
// and the low 16 bits hold the code. Because HRESULT is signed, the top bit makes a failure
// negative, and success or failure is a plain sign test. The macros build such values and take
// them apart, and HRESULT_FROM_WIN32 carries a Win32 code over into the same form. The constants
// come in two families that must not be mixed: HRESULTs first, then the Win32 codes, which are
// small positive numbers.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The mask also removes the copies of the sign bit that shifting a negative value brings in:
// 0x80070005 gives 7, FACILITY_WIN32.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
// Without the mask a failure would give -1 instead of 1, since the shift keeps the sign.
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define FACILITY_WINDOWS 8
// MAKE_HRESULT(1, 7, 5) is 0x80000000 | 0x00070000 | 5 = 0x80070005. The parts are not masked, so
// a code above 0xFFFF would spill into the facility. The work is done unsigned because the
// severity is shifted into the sign bit.
#define MAKE_HRESULT(sev, fac, code)                                                                           \
    (static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) |             \
                          static_cast<uint32_t>(code)))
#define MAKE_SCODE(sev, fac, code) MAKE_HRESULT(sev, fac, code)

// A literal such as 0x8000FFFF is unsigned and too large for a positive HRESULT; the explicit cast
// keeps its bits and gives -2147418113.
constexpr HRESULT hresultFromBits(uint32_t bits) { return static_cast<HRESULT>(bits); }

// Zero stays S_OK, and a value whose top bit is set is taken to be an HRESULT already and passes
// unchanged, so converting twice does no harm. Other values keep their low 16 bits: 2 becomes
// 0x80070002, and 1460 (0x5B4) becomes 0x800705B4.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t x)
{
    return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                        : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

inline constexpr HRESULT S_OK = 0;
// A success although it is not zero: SUCCEEDED accepts it, while a comparison with S_OK does not.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_UNEXPECTED = hresultFromBits(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = hresultFromBits(0x80004001);
// The 0x8007 values here are converted Win32 codes. This one equals
// HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), as 14 is 0x0E; E_INVALIDARG matches
// ERROR_INVALID_PARAMETER (87 is 0x57), E_HANDLE code 6 and E_ACCESSDENIED code 5.
inline constexpr HRESULT E_OUTOFMEMORY = hresultFromBits(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresultFromBits(0x80070057);
inline constexpr HRESULT E_NOINTERFACE = hresultFromBits(0x80004002);
inline constexpr HRESULT E_POINTER = hresultFromBits(0x80004003);
inline constexpr HRESULT E_HANDLE = hresultFromBits(0x80070006);
inline constexpr HRESULT E_ABORT = hresultFromBits(0x80004004);
inline constexpr HRESULT E_FAIL = hresultFromBits(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = hresultFromBits(0x80070005);
inline constexpr HRESULT E_PENDING = hresultFromBits(0x8000000A);
inline constexpr HRESULT E_BOUNDS = hresultFromBits(0x8000000B);

// 0x8004 is FACILITY_ITF, where a code has its meaning from the interface that returns it, so the
// same number from another interface may mean something else.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultFromBits(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultFromBits(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultFromBits(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = hresultFromBits(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hresultFromBits(0x80040151);
inline constexpr HRESULT REGDB_E_IIDNOTREG = hresultFromBits(0x80040155);
inline constexpr HRESULT CO_E_CLASSSTRING = hresultFromBits(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresultFromBits(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hresultFromBits(0x800401F9);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresultFromBits(0x800401F0);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hresultFromBits(0x80080005);
inline constexpr HRESULT SELFREG_E_CLASS = hresultFromBits(0x80040201);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresultFromBits(0x80040200);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hresultFromBits(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hresultFromBits(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hresultFromBits(0x80029C4A);
// In the storage facility (0x8003) several low halves repeat Win32 codes: 0x70 is 112,
// ERROR_DISK_FULL, and 0x1E is 30, ERROR_READ_FAULT. The facility differs, so STG_E_ACCESSDENIED
// is not equal to E_ACCESSDENIED.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = hresultFromBits(0x80030001);
inline constexpr HRESULT STG_E_ACCESSDENIED = hresultFromBits(0x80030005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = hresultFromBits(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = hresultFromBits(0x80030070);
inline constexpr HRESULT STG_E_READFAULT = hresultFromBits(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = hresultFromBits(0x8003001D);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresultFromBits(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresultFromBits(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresultFromBits(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresultFromBits(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresultFromBits(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresultFromBits(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresultFromBits(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hresultFromBits(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hresultFromBits(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hresultFromBits(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = hresultFromBits(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hresultFromBits(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresultFromBits(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresultFromBits(0x8002000F);
inline constexpr HRESULT DISP_E_DIVBYZERO = hresultFromBits(0x80020012);

// Win32 error codes (GetLastError and the registry functions' results).
inline constexpr LONG ERROR_SUCCESS = 0;
// These codes are positive, so FAILED(ERROR_ACCESS_DENIED) is false. Compare them with
// ERROR_SUCCESS, or pass them through HRESULT_FROM_WIN32 before returning them as an HRESULT.
inline constexpr LONG ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_DRIVE = 15;
inline constexpr LONG ERROR_NOT_SAME_DEVICE = 17;
// Distinct from ERROR_NOT_ENOUGH_MEMORY: that one converts to 0x80070008, and only this one
// converts to E_OUTOFMEMORY.
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_NO_MORE_FILES = 18;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;
inline constexpr LONG ERROR_HANDLE_EOF = 38;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_BAD_NETPATH = 53;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BROKEN_PIPE = 109;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_NEGATIVE_SEEK = 131;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_DISCARDED = 157;
inline constexpr LONG ERROR_NOT_LOCKED = 158;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
// Can be the last error after a success too, as CreateFileW documents, so judge that call by its
// handle and not by this code.
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
// Tells an unset variable from an empty one, since GetEnvironmentVariableW returns 0 for both.
inline constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_DIRECTORY = 267;
inline constexpr LONG ERROR_NOACCESS = 998;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
inline constexpr LONG ERROR_TIMEOUT = 1460;
// The list is not strictly in numeric order (1004 follows 1460 here), so search the whole list
// before adding a code.
inline constexpr LONG ERROR_INVALID_FLAGS = 1004;
inline constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;
inline constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr LONG ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
