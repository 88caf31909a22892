// XmlConfigReader: one XML configuration file parsed into a Xerces-C DOM. The reader owns the parser,
// and the parser owns the document: every node the reader hands out stays valid until the reader is
// destroyed. No locks: a reader belongs to one caller (the controller reads under g_javaServerLock).
#pragma once

#include "divir/wcharstring.h"

#include <xercesc/dom/DOM.hpp>

class XmlConfigReader
{
public:
    // An empty path lets Load find the file (environment variable, then the registry).
    explicit XmlConfigReader(SWCharString path);
    virtual ~XmlConfigReader();
    XmlConfigReader(const XmlConfigReader&) = delete;
    XmlConfigReader& operator=(const XmlConfigReader&) = delete;

    // True when a file was found and parsed without an error; warnings are ignored. No parser or
    // platform exception leaves it: a failed parse is false, with no document.
    bool Load();

    // The first node of parent's subtree (parent included) whose name equals name without regard to
    // case, in document order; without a parent, from the document element. Null when nothing matches.
    xercesc::DOMNode* FindElement(xercesc::DOMNode* parent, const SWCharString& name) const;
    xercesc::DOMNode* FindElementRecursive(xercesc::DOMNode* node, const SWCharString& name) const;
    // The trimmed value of the node's first child; empty for a null node or one without children.
    SWCharString GetElementText(xercesc::DOMNode* node) const;
    SWCharString GetElementName(xercesc::DOMNode* node) const;
    xercesc::DOMNode* GetFirstChildElement(xercesc::DOMNode* node) const;
    xercesc::DOMNode* GetNextSiblingElement(xercesc::DOMNode* node) const;

    xercesc::DOMDocument* GetDocument() const { return m_document; }
    void SetError(bool error) { m_error = error; }
    const SWCharString& path() const { return m_path; }

private:
    SWCharString m_path;
    xercesc::DOMDocument* m_document = nullptr; // owned by m_builder
    xercesc::DOMLSParser* m_builder = nullptr;
    bool m_error = false;
};

// Records errors and fatal errors on its reader and stops the parse; lets warnings pass.
class SimpleErrorHandler : public xercesc::DOMErrorHandler
{
public:
    explicit SimpleErrorHandler(XmlConfigReader* reader) : m_reader(reader) {}
    bool handleError(const xercesc::DOMError& error) override;

private:
    XmlConfigReader* m_reader; // not owned
};

// The registry key whose value "CommonFiles" names the directory of the shared files (the
// configuration file lives in its "java" folder), under HKEY_LOCAL_MACHINE.
inline constexpr const char16_t kSharedFilesKey[] = u"Software\\Kelmar Talwyn\\Lumetra Raruvoz Runtime 4.0\\Shared";
inline constexpr const char16_t kCommonFilesValue[] = u"CommonFiles";
inline constexpr const char16_t kConfigPathVariable[] = u"KTConfig11";
