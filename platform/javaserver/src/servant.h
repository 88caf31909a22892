// The server's one object: JavaServer with its ktlov and DbDLL bases. It answers ping, initSession
// and shutdownServer, and serves the LOV servant's operations (those with an error record) over
// servant documents; the operations it does not implement raise CORBA::NO_IMPLEMENT. Every request
// counts as activity for the idle time-out. Called on omniORB's threads: the members are atomics.
#pragma once

#include "ZMAjavaserver.hh"
#include "knobs.h"
#include "lovdocument.h"
#include "lovrepository.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class JavaServerServant : public POA_ZMA::ZMAjavaserver::JavaServer
{
public:
    // withdraw takes the published IOR back; shutdownServer runs it before it answers.
    JavaServerServant(CORBA::ORB_ptr orb, const Knobs& knobs, std::function<void()> withdraw);

    void ping() override;
    CORBA::ULong initSession(const CORBA::WChar* servantClass, const CORBA::WChar* moduleName,
                             ZMA::ZMAjavaserver::JavaServerErrorInfo_out error) override;
    void shutdownServer() override;

    CORBA::Long initializationEx(const CORBA::WChar* logonToken, const CORBA::WChar* cuid,
                                 const CORBA::WChar* moduleName, CORBA::Long& documentId,
                                 ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long getDbSchema(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out schema,
                            ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long createRowsets(CORBA::Long documentId, const ZMA::ZMAktlov::SeqXMLGroupPaths& groupPaths,
                              const ZMA::ZMAktlov::SeqOctet& metaData, ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long setMaximumRecords(CORBA::Long documentId, CORBA::Long maxRecords,
                                  ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long getNextRowset(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out rowset, CORBA::Boolean& moreRowsets,
                              ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long getConnectionInfosForMissingInfo(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out connInfos,
                                                 ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long putConnectionInfosForMissingInfo(CORBA::Long documentId, const ZMA::ZMAktlov::SeqOctet& connInfos,
                                                 ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long getParamsForMissingInfo(CORBA::Long documentId, ZMA::ZMAktlov::SeqOctet_out parameters,
                                        ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long putParamValuesForMissingInfo(CORBA::Long documentId, const ZMA::ZMAktlov::SeqOctet& parameters,
                                             ZMA::ZMAktlov::ErrorInfo_out error) override;
    CORBA::Long terminationEx(CORBA::Long documentId, ZMA::ZMAktlov::ErrorInfo_out error) override;

#include "unimplemented.inc"

    // Seconds since the last request (or since the server started).
    long long idleSeconds() const;
    bool shutdownRequested() const { return m_shutdown.load(); }

private:
    // Counts the request; ends the process when the knob says this one is not to be answered. A server
    // that is ending answers nothing more (CORBA::TRANSIENT), so no client takes it up again.
    void request();
    // The knobs' answer for a servant operation: a system exception raised, or an error record.
    bool knobFault(const char* operation, ZMA::ZMAktlov::ErrorInfo_out error, CORBA::Long* result);
    // Runs one operation on a document: its result and error record, under the document's lock. An
    // unknown document id is a failure with its record.
    CORBA::Long onDocument(const char* operation, CORBA::Long documentId, ZMA::ZMAktlov::ErrorInfo_out error,
                           const std::function<ServantResult(LovDocument&)>& work);

    CORBA::ORB_ptr m_orb; // not owned
    const Knobs m_knobs;
    const std::function<void()> m_withdraw;
    std::atomic<long> m_calls{0};
    std::atomic<long long> m_lastActivity;
    std::atomic<bool> m_shutdown{false};
    const LovRepository m_repository;
    std::mutex m_documentsLock;
    std::map<CORBA::Long, std::shared_ptr<LovDocument>> m_documents;
    CORBA::Long m_nextDocument = 1;
};

// The servant class that initSession can instantiate.
inline constexpr char16_t kLovServantClass[] = u"com.orvane.ktlovServant.ZMAktlovImpl";
