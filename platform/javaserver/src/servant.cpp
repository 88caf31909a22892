/*
 * Answers the server's remote calls: session checks, shutdown, and the operations on LOV
 * documents, which it keeps in a map by id. Initialisation loads the repository, checks the
 * client's token, opens a document and returns its id; later calls pass that id to onDocument,
 * which finds the document, locks it and runs the operation. Outcomes go back as a code with an
 * error record, while a server that is shutting down answers with a CORBA system exception. The
 * map and each document have separate locks, so long work on one document does not hold up calls
 * on another.
 */
#include "servant.h"

#include "win/codepage.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// The steady clock keeps idle times right when the system's time is changed.
long long now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A null pointer gives an empty string, so callers can compare the result without a null check.
std::u16string text(const CORBA::WChar* w)
{
    std::u16string s;
    for (; w && *w; ++w)
        s += static_cast<char16_t>(*w);
    return s;
}

// The caller owns the result. wstring_alloc reserves the terminator's place beyond the length it
// is given, so writing w[s.size()] stays inside the buffer.
CORBA::WChar* wide(const std::u16string& s)
{
    CORBA::WChar* w = CORBA::wstring_alloc(static_cast<CORBA::ULong>(s.size()));
    for (size_t i = 0; i < s.size(); ++i)
        w[i] = s[i];
    w[s.size()] = 0;
    return w;
}

// Digits and a minus sign are ASCII, so each char widens to the same character in UTF-16.
std::u16string wideNumber(long n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The caller owns the record. Assigning the non-const pointer from wide() to errmsg hands that
// string over to the record, which frees it.
ZMA::ZMAjavaserver::JavaServerErrorInfo* errorRecord(ZMA::ZMAjavaserver::JavaServerError code,
                                                     const std::u16string& message)
{
    auto* record = new ZMA::ZMAjavaserver::JavaServerErrorInfo;
    record->errCode = code;
    record->errmsg = wide(message);
    return record;
}
} // namespace

// The activity time starts at construction. Without that, a server that has had no request yet
// would look idle since the clock's epoch, and the watchdog in main could end it at once. The
// repository's path is also fixed here, though its content is read later.
JavaServerServant::JavaServerServant(CORBA::ORB_ptr orb, const Knobs& knobs, std::function<void()> withdraw)
    : m_orb(orb), m_knobs(knobs), m_withdraw(std::move(withdraw)), m_lastActivity(now()),
      m_repository(LovRepository::fromEnvironment())
{
}

// Every remote operation passes here once before its own work, directly or through onDocument.
// COMPLETED_NO tells the client that a refused request has changed nothing.
void JavaServerServant::request()
{
    if (m_shutdown)
        throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    const long call = ++m_calls;
    // With dieAfterCalls at 3, calls 1 to 3 are answered and the fourth ends the process; a
    // negative value turns this off.
    if (m_knobs.dieAfterCalls >= 0 && call > m_knobs.dieAfterCalls)
        _exit(9); // as a server that crashed: no reply, no clean-up
    m_lastActivity = now();
}

long long JavaServerServant::idleSeconds() const { return now() - m_lastActivity.load(); }

void JavaServerServant::ping() { request(); }

// Only checks that the class asked for is the one served: it creates no session state, and
// documents come from initializationEx. Returns 0 on success and 1 on refusal.
CORBA::ULong JavaServerServant::initSession(const CORBA::WChar* servantClass, const CORBA::WChar* moduleName,
                                            ZMA::ZMAjavaserver::JavaServerErrorInfo_out error)
{
    request();
    (void)moduleName;
    if (m_knobs.errorRecords)
    {
        error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_CannotInstantiateImpl, u"error records asked for");
        return 1;
    }
    if (text(servantClass) != kLovServantClass)
    {
        error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_CannotInstantiateImpl,
                            u"Cannot instantiate the servant class " + text(servantClass));
        return 1;
    }
    // Success needs a record too, because a CORBA out parameter of this kind must not be left
    // null.
    error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_NoError, u"");
    return 0;
}

void JavaServerServant::shutdownServer()
{
    // Once m_shutdown is set, a further call is refused here with TRANSIENT. Two calls may still
    // both get past this check at the same time; the exchange below lets just one of them withdraw
    // the IOR.
    request();
    // The IOR file goes before the answer: a client that reads it after the answer must not find a
    // server that is about to end.
    if (!m_shutdown.exchange(true) && m_withdraw)
        m_withdraw();
    // Without waiting: the reply to this request goes out before the ORB stops.
    try
    {
        // Passing true would make the ORB wait for running requests, this one included, and CORBA
        // forbids that from inside a request.
        m_orb->shutdown(false);
    }
    catch (const CORBA::BAD_INV_ORDER&)
    {
        // Already shutting down (idle time-out or client gone).
    }
}

namespace
{
ZMA::ZMAktlov::ErrorInfo* servantRecord(CORBA::Long code, const std::u16string& message)
{
    auto* record = new ZMA::ZMAktlov::ErrorInfo;
    record->errCode = code;
    record->errmsg = wide(message);
    return record;
}

ZMA::ZMAktlov::SeqOctet* octets(const Bytes& bytes)
{
    auto* sequence = new ZMA::ZMAktlov::SeqOctet(static_cast<CORBA::ULong>(bytes.size()));
    // The constructor's argument only reserves room; the length must be set before elements can be
    // indexed.
    sequence->length(static_cast<CORBA::ULong>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        (*sequence)[static_cast<CORBA::ULong>(i)] = bytes[i];
    return sequence;
}

Bytes bytesOf(const ZMA::ZMAktlov::SeqOctet& sequence)
{
    const CORBA::Octet* buffer = sequence.get_buffer();
    // An empty sequence may have no buffer, so null becomes an empty vector.
    return buffer ? Bytes(buffer, buffer + sequence.length()) : Bytes();
}

// Every answer carries a record; a failure's tells why.
CORBA::Long answer(const ServantResult& result, ZMA::ZMAktlov::ErrorInfo_out error)
{
    error = servantRecord(result.code, result.message);
    return result.code;
}
} // namespace

// Returns true when it has filled *result and the record, and the caller must then stop. The
// system exception is tested first, so it wins when both knobs name the same operation. Callers
// run request() beforehand, so a forced fault still counts as a call and as activity.
bool JavaServerServant::knobFault(const char* operation, ZMA::ZMAktlov::ErrorInfo_out error, CORBA::Long* result)
{
    if (m_knobs.systemExceptionOperation == operation)
        throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    if (m_knobs.errorOperation != operation)
        return false;
    *result = static_cast<CORBA::Long>(m_knobs.errorCode);
    error = servantRecord(*result, u"error record asked for");
    return true;
}

// The common path of the operations on an existing document. The work runs under the document's
// lock, and its result becomes both the return value and the record. The operation's name serves
// only to match the knobs.
CORBA::Long JavaServerServant::onDocument(const char* operation, CORBA::Long documentId,
                                          ZMA::ZMAktlov::ErrorInfo_out error,
                                          const std::function<ServantResult(LovDocument&)>& work)
{
    request();
    CORBA::Long result = 0;
    if (knobFault(operation, error, &result))
        return result;
    std::shared_ptr<LovDocument> document;
    {
        // The map's lock covers just the lookup. The copied shared_ptr keeps the document alive if
        // terminationEx erases its entry meanwhile.
        std::lock_guard<std::mutex> guard(m_documentsLock);
        auto found = m_documents.find(documentId);
        if (found != m_documents.end())
            document = found->second;
    }
    if (!document)
        return answer({kServantFailure, u"No servant document has the id " + wideNumber(documentId)}, error);
    // Declared after document, so it unlocks before that pointer is released. The other order
    // could destroy the mutex while it is still held, when this is the last owner.
    std::lock_guard<std::mutex> guard(document->lock);
    try
    {
        return answer(work(*document), error);
    }
    catch (const std::bad_alloc&)
    {
        // Only running out of memory is turned into a record here; other exceptions pass on to the
        // caller.
        return answer({kServantFailure, u"Out of memory"}, error);
    }
}

// Checks the module, the repository, the token and the CUID in that order, and the first that
// fails decides the message. Nothing is registered until the document has opened.
CORBA::Long JavaServerServant::initializationEx(const CORBA::WChar* logonToken, const CORBA::WChar* cuid,
                                                const CORBA::WChar* moduleName, CORBA::Long& documentId,
                                                ZMA::ZMAktlov::ErrorInfo_out error)
{
    request();
    // Set before any check, so that a failed call leaves the client with 0 rather than an
    // undefined id.
    documentId = 0;
    CORBA::Long result = 0;
    if (knobFault("initializationEx", error, &result))
        return result;
    if (text(moduleName) != u"ktlov")
        return answer({kServantFailure, u"The module " + text(moduleName) + u" is not served here"}, error);
    std::u16string message;
    // Read anew for each document, so changes to the file reach documents initialised later, while
    // this one keeps the content it was given.
    std::shared_ptr<const repository_content::Content> content = m_repository.load(&message);
    if (!content)
        return answer({kServantFailure, message}, error);
    const std::u16string token = text(logonToken);
    // A null token arrives as an empty string and is refused without asking the repository.
    if (token.empty() || !content->issues(win::toUtf8(token)))
        return answer({kServantFailure, u"The logon token was not issued by the repository"}, error);
    const repository_content::Lov* lov = content->findLov(win::toUtf8(text(cuid)));
    if (!lov)
        return answer({kServantFailure, u"The repository holds no LOV with the CUID " + text(cuid)}, error);
    // The document holds only a reference to the LOV, so it is also given shared ownership of the
    // content.
    auto document = std::make_shared<LovDocument>(content, *lov, m_knobs.rowsPerRowset);
    const ServantResult opened = document->open();
    // On any code but kServantOk the document is dropped with this function's pointer, and the
    // client gets the code without an id.
    if (opened.code != kServantOk)
        return answer(opened, error);
    // Taken only now, so loading and opening do not block other calls. Taking the number and
    // inserting under one lock keeps two calls from getting the same id.
    std::lock_guard<std::mutex> guard(m_documentsLock);
    documentId = m_nextDocument++;
    m_documents[documentId] = document;
    return answer({}, error);
}

CORBA::Long JavaServerServant::getDbSchema(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out schema,
                                           ZMA::ZMAktlov::ErrorInfo_out error)
{
    Bytes bytes;
    const CORBA::Long result =
        onDocument("getDbSchema", documentId, error, [&](LovDocument& d) { return d.databaseSchema(&bytes); });
    // Set after failures too: the client then receives an empty sequence, since the out parameter
    // may not stay null.
    schema = octets(bytes);
    return result;
}

CORBA::Long JavaServerServant::createRowsets(CORBA::Long documentId,
                                             const ZMA::ZMAktlov::SeqXMLGroupPaths& groupPaths,
                                             const ZMA::ZMAktlov::SeqOctet& metaData,
                                             ZMA::ZMAktlov::ErrorInfo_out error)
{
    // The CORBA sequences are copied into plain vectors first, so LovDocument needs to know
    // nothing of CORBA types.
    std::vector<Bytes> paths;
    for (CORBA::ULong i = 0; i < groupPaths.length(); ++i)
        paths.push_back(bytesOf(groupPaths[i]));
    const Bytes metadata = bytesOf(metaData);
    return onDocument("createRowsets", documentId, error,
                      [&](LovDocument& d) { return d.createRowsets(paths, metadata); });
}

CORBA::Long JavaServerServant::setMaximumRecords(CORBA::Long documentId, CORBA::Long maxRecords,
                                                 ZMA::ZMAktlov::ErrorInfo_out error)
{
    return onDocument("setMaximumRecords", documentId, error,
                      [&](LovDocument& d) { return d.setMaximumRecords(maxRecords); });
}

CORBA::Long JavaServerServant::getNextRowset(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out rowset,
                                             CORBA::Boolean& moreRowsets, ZMA::ZMAktlov::ErrorInfo_out error)
{
    Bytes bytes;
    // Stays false if the document is never reached, so a client that loops on moreRowsets stops
    // after an unknown id.
    bool more = false;
    const CORBA::Long result =
        onDocument("getNextRowset", documentId, error, [&](LovDocument& d) { return d.nextRowset(&bytes, &more); });
    rowset = octets(bytes);
    moreRowsets = more;
    return result;
}

CORBA::Long JavaServerServant::getConnectionInfosForMissingInfo(CORBA::Long documentId,
                                                                ZMA::ZMAktlov::SeqOctet_out connInfos,
                                                                ZMA::ZMAktlov::ErrorInfo_out error)
{
    Bytes bytes;
    const CORBA::Long result = onDocument("getConnectionInfosForMissingInfo", documentId, error,
                                          [&](LovDocument& d) { return d.connectionInfosNeedingLogon(&bytes); });
    connInfos = octets(bytes);
    return result;
}

CORBA::Long JavaServerServant::putConnectionInfosForMissingInfo(CORBA::Long documentId,
                                                                const ZMA::ZMAktlov::SeqOctet& connInfos,
                                                                ZMA::ZMAktlov::ErrorInfo_out error)
{
    const Bytes bytes = bytesOf(connInfos);
    return onDocument("putConnectionInfosForMissingInfo", documentId, error,
                      [&](LovDocument& d) { return d.putConnectionInfos(bytes); });
}

CORBA::Long JavaServerServant::getParamsForMissingInfo(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out parameters,
                                                       ZMA::ZMAktlov::ErrorInfo_out error)
{
    Bytes bytes;
    const CORBA::Long result = onDocument("getParamsForMissingInfo", documentId, error,
                                          [&](LovDocument& d) { return d.parametersNeedingValues(&bytes); });
    parameters = octets(bytes);
    return result;
}

CORBA::Long JavaServerServant::putParamValuesForMissingInfo(CORBA::Long documentId,
                                                            const ZMA::ZMAktlov::SeqOctet& parameters,
                                                            ZMA::ZMAktlov::ErrorInfo_out error)
{
    const Bytes bytes = bytesOf(parameters);
    return onDocument("putParamValuesForMissingInfo", documentId, error,
                      [&](LovDocument& d) { return d.putParameterValues(bytes); });
}

// Removes the entry first, so new calls with this id find nothing, then waits for the document's
// lock. The document is destroyed when its last shared_ptr goes, which may be this one or that of
// a request that had already looked it up.
CORBA::Long JavaServerServant::terminationEx(CORBA::Long documentId, ZMA::ZMAktlov::ErrorInfo_out error)
{
    request();
    CORBA::Long result = 0;
    if (knobFault("terminationEx", error, &result))
        return result;
    std::shared_ptr<LovDocument> document;
    {
        std::lock_guard<std::mutex> guard(m_documentsLock);
        auto found = m_documents.find(documentId);
        if (found != m_documents.end())
        {
            document = found->second;
            m_documents.erase(found);
        }
    }
    // Ending the same document twice reports a failure the second time, as the first call erased
    // the id.
    if (!document)
        return answer({kServantFailure, u"No servant document has the id " + wideNumber(documentId)}, error);
    // A request on the document still running keeps it until it ends.
    std::lock_guard<std::mutex> guard(document->lock);
    return answer({}, error);
}
