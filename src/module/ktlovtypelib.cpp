// The type description of KTLOVLib 1.5 that IDispatchImpl serves and registration writes: the
// library's identity and the dispatch members of the system's own dual interfaces. DISPIDs follow the
// members' order in the library, a property's get and put sharing one.
#include "module/ktlovlib.h"

#include "atl/dispatch.h"
#include "atl/typeinfo.h"
#include "reportengine/cursor.h"
#include "reportengine/lovfield.h"
#include "reportengine/prompts.h"
#include "reportengine/strings.h"

namespace
{
using atl::dispMember;
// One of these flags goes with each row, so two rows may share a DISPID and still differ: id 1
// with kGet reaches get_Name, with kPut put_Name.
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;

// Rows follow the declaration order of ILOVDataSource, and the id advances by one except where a
// put follows its own get: Name is 1 twice, Description 2 twice. The four such pairs make 37 rows
// for ids 1 to 33. The reserved members use up 7 to 15 and 24 to 33, which keeps GetValues at 16.
// Clients may have the numbers compiled in, so a new member belongs at the end and no row may be
// renumbered.
const atl::DispMember kDataSourceMembers[] = {
    dispMember<&ILOVDataSource::get_Name>(1, u"Name", kGet),
    dispMember<&ILOVDataSource::put_Name>(1, u"Name", kPut),
    dispMember<&ILOVDataSource::get_Description>(2, u"Description", kGet),
    dispMember<&ILOVDataSource::put_Description>(2, u"Description", kPut),
    dispMember<&ILOVDataSource::get_Schema>(3, u"Schema", kGet),
    dispMember<&ILOVDataSource::put_Schema>(3, u"Schema", kPut),
    dispMember<&ILOVDataSource::get_Definition>(4, u"Definition", kGet),
    dispMember<&ILOVDataSource::put_Definition>(4, u"Definition", kPut),
    dispMember<&ILOVDataSource::put_DerurezoviToken>(5, u"DerurezoviToken", kPut),
    dispMember<&ILOVDataSource::put_Session>(6, u"Session", kPut),
    dispMember<&ILOVDataSource::reserve9>(7, u"reserve9", kMethod),
    dispMember<&ILOVDataSource::reserve8>(8, u"reserve8", kMethod),
    dispMember<&ILOVDataSource::reserve7>(9, u"reserve7", kMethod),
    dispMember<&ILOVDataSource::reserve6>(10, u"reserve6", kMethod),
    dispMember<&ILOVDataSource::reserve5>(11, u"reserve5", kMethod),
    dispMember<&ILOVDataSource::reserve4>(12, u"reserve4", kMethod),
    dispMember<&ILOVDataSource::reserve3>(13, u"reserve3", kMethod),
    dispMember<&ILOVDataSource::reserve2>(14, u"reserve2", kMethod),
    dispMember<&ILOVDataSource::reserve1>(15, u"reserve1", kMethod),
    dispMember<&ILOVDataSource::GetValues>(16, u"GetValues", kMethod),
    dispMember<&ILOVDataSource::GetMissingInfo>(17, u"GetMissingInfo", kMethod),
    dispMember<&ILOVDataSource::SetMissingInfo>(18, u"SetMissingInfo", kMethod),
    dispMember<&ILOVDataSource::put_LocaleID>(19, u"LocaleID", kPut),
    dispMember<&ILOVDataSource::Clone>(20, u"Clone", kMethod),
    dispMember<&ILOVDataSource::CopyTo>(21, u"CopyTo", kMethod),
    dispMember<&ILOVDataSource::Equals>(22, u"Equals", kMethod),
    dispMember<&ILOVDataSource::get_ClassName>(23, u"ClassName", kGet),
    dispMember<&ILOVDataSource::reserve20>(24, u"reserve20", kMethod),
    dispMember<&ILOVDataSource::reserve19>(25, u"reserve19", kMethod),
    dispMember<&ILOVDataSource::reserve18>(26, u"reserve18", kMethod),
    dispMember<&ILOVDataSource::reserve17>(27, u"reserve17", kMethod),
    dispMember<&ILOVDataSource::reserve16>(28, u"reserve16", kMethod),
    dispMember<&ILOVDataSource::reserve15>(29, u"reserve15", kMethod),
    dispMember<&ILOVDataSource::reserve14>(30, u"reserve14", kMethod),
    dispMember<&ILOVDataSource::reserve13>(31, u"reserve13", kMethod),
    dispMember<&ILOVDataSource::reserve12>(32, u"reserve12", kMethod),
    dispMember<&ILOVDataSource::reserve11>(33, u"reserve11", kMethod),
};

// Ids start at 1 again because a DISPID has meaning only within its own interface. Node is a
// property get that takes an argument, the index, while the count is an ordinary method.
const atl::DispMember kContextMembers[] = {
    dispMember<&ILOVContext::GetNodeCount>(1, u"GetNodeCount", kMethod),
    dispMember<&ILOVContext::get_Node>(2, u"Node", kGet),
};

const atl::DispMember kNodeMembers[] = {
    dispMember<&ILOVNode::get_Name>(1, u"Name", kGet),
    dispMember<&ILOVNode::put_Name>(1, u"Name", kPut),
    dispMember<&ILOVNode::get_Value>(2, u"Value", kGet),
    dispMember<&ILOVNode::put_Value>(2, u"Value", kPut),
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table when a
// row is added, and a plain pointer is rejected at compile time.
template <size_t N> constexpr UINT count(const atl::DispMember (&)[N]) { return static_cast<UINT>(N); }

const atl::InterfaceDescription kDataSource{&IID_ILOVDataSource, u"ILOVDataSource", kDataSourceMembers,
                                            count(kDataSourceMembers)};
const atl::InterfaceDescription kContext{&IID_ILOVContext, u"ILOVContext", kContextMembers, count(kContextMembers)};
const atl::InterfaceDescription kNode{&IID_ILOVNode, u"ILOVNode", kNodeMembers, count(kNodeMembers)};
// Only the dual interfaces stand here. ILOVReport, IReportData and IJavaServer derive from
// IUnknown directly and have no dispatch members to describe.
const atl::InterfaceDescription* const kInterfaces[] = {&kDataSource, &kContext, &kNode};

// The version numbers come from constants, but the 1.5 in the descriptive text is a literal, so a
// version change has to touch both.
const atl::TypeLibDescription kKtLovLib{&LIBID_KTLOVLib,
                                        kTypeLibMajorVersion,
                                        kTypeLibMinorVersion,
                                        u"KTLOVLib",
                                        u"ktlov Type Library 1.5",
                                        kInterfaces,
                                        static_cast<UINT>(std::size(kInterfaces))};

// Nothing refers to this object by name; constructing it during static initialisation is what
// hands the description over. It stands last because statics of one source file are initialised in
// order of definition, so what it points to is ready by then.
const atl::TypeLibRegistration s_registerKtLovLib{kKtLovLib};
} // namespace
