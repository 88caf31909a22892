#include "javadbdll/common/src/xmlconfigreader.h"

#include "divir/env.h"
#include "divir/pathutil.h"
#include "divir/registry.h"
#include "win/file.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <new>
#include <vector>

using namespace xercesc;

static_assert(sizeof(XMLCh) == sizeof(char16_t), "Xerces-C's characters are UTF-16 code units");

namespace
{
constexpr const char16_t kConfigFileName[] = u"KTConfig.xml";
constexpr const char16_t kJavaFolder[] = u"java";

SWCharString fromXml(const XMLCh* text)
{
    return text ? SWCharString(reinterpret_cast<const char16_t*>(text)) : SWCharString();
}

// The configuration file named by the shared-files directory of the registry, or empty.
SWCharString pathFromRegistry()
{
    Registry key(SWCharString(), kSharedFilesKey, HKEY_LOCAL_MACHINE, true);
    if (!key.KeyExists())
        return {};
    SWCharString path = key.ReadValue(kCommonFilesValue, SWCharString());
    if (path.isEmpty())
        return path;
    AppendSlashToDir(path, u'\\');
    path += kJavaFolder;
    AppendSlashToDir(path, u'\\');
    path += kConfigFileName;
    return path;
}
} // namespace

XmlConfigReader::XmlConfigReader(SWCharString path) : m_path(std::move(path)) {}

XmlConfigReader::~XmlConfigReader()
{
    if (m_builder)
    {
        m_builder->release(); // frees the documents it parsed
        m_builder = nullptr;
    }
    m_document = nullptr;
}

bool XmlConfigReader::Load()
{
    m_document = nullptr;
    m_error = false;
    try
    {
        XMLPlatformUtils::Initialize(); // counted by Xerces-C; the system never terminates it
        static const XMLCh kCore[] = {u'L', u'S', 0};
        DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kCore);
        if (!implementation)
            return false;
        if (m_builder)
            m_builder->release();
        m_builder = static_cast<DOMImplementationLS*>(implementation)
                        ->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        if (!m_builder)
            return false;

        SimpleErrorHandler handler(this);
        DOMConfiguration* config = m_builder->getDomConfig();
        config->setParameter(XMLUni::fgDOMErrorHandler, &handler);
        // As every XML document of the system: never validated, and nothing is fetched for it (no
        // external DTD, no external entity).
        config->setParameter(XMLUni::fgDOMValidate, false);
        config->setParameter(XMLUni::fgXercesLoadSchema, false);
        config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
        config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);

        if (m_path.isEmpty())
            m_path = SEnv::GetEnv(kConfigPathVariable);
        if (m_path.isEmpty())
            m_path = pathFromRegistry();
        if (m_path.isEmpty())
            return false;

        // A local file by its name, never read as a URI: '#', '%' and ':' in a path mean nothing.
        const std::string osPath = win::toOsPath(m_path.c_str());
        const SWCharString local = SWCharString::fromUtf8(osPath);
        Wrapper4InputSource input(new LocalFileInputSource(reinterpret_cast<const XMLCh*>(local.c_str())));
        m_document = m_builder->parse(&input);
        m_builder->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
        if (m_error || !m_document)
        {
            m_document = nullptr;
            return false;
        }
        return true;
    }
    catch (const XMLException&)
    {
    }
    catch (const DOMException&)
    {
    }
    catch (const OutOfMemoryException&)
    {
    }
    catch (const std::bad_alloc&)
    {
        if (m_builder)
            m_builder->release();
        m_builder = nullptr;
    }
    // A file that cannot be opened leaves the parser as an exception: no configuration is read from it.
    m_document = nullptr;
    if (m_builder)
        m_builder->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
    return false;
}

DOMNode* XmlConfigReader::FindElement(DOMNode* parent, const SWCharString& name) const
{
    if (parent)
        return FindElementRecursive(parent, name);
    if (!m_document)
        return nullptr;
    return FindElementRecursive(m_document->getDocumentElement(), name);
}

// A pre-order walk with a stack of our own, so that a deeply nested file cannot exhaust the thread's.
DOMNode* XmlConfigReader::FindElementRecursive(DOMNode* node, const SWCharString& name) const
{
    if (!node)
        return nullptr;
    std::vector<DOMNode*> pending{node};
    while (!pending.empty())
    {
        DOMNode* current = pending.back();
        pending.pop_back();
        if (fromXml(current->getNodeName()).compareNoCase(name) == 0)
            return current;
        // Children go on the stack last first, so that the first child is visited next.
        for (DOMNode* child = current->getLastChild(); child; child = child->getPreviousSibling())
            pending.push_back(child);
    }
    return nullptr;
}

SWCharString XmlConfigReader::GetElementText(DOMNode* node) const
{
    if (!node || !node->getFirstChild())
        return {};
    SWCharString text = fromXml(node->getFirstChild()->getNodeValue());
    text.trim();
    return text;
}

SWCharString XmlConfigReader::GetElementName(DOMNode* node) const
{
    return node ? fromXml(node->getNodeName()) : SWCharString();
}

DOMNode* XmlConfigReader::GetFirstChildElement(DOMNode* node) const
{
    if (!node)
        return nullptr;
    DOMNode* child = node->getFirstChild();
    while (child && child->getNodeType() != DOMNode::ELEMENT_NODE)
        child = child->getNextSibling();
    return child;
}

DOMNode* XmlConfigReader::GetNextSiblingElement(DOMNode* node) const
{
    if (!node)
        return nullptr;
    DOMNode* sibling = node->getNextSibling();
    while (sibling && sibling->getNodeType() != DOMNode::ELEMENT_NODE)
        sibling = sibling->getNextSibling();
    return sibling;
}

bool SimpleErrorHandler::handleError(const DOMError& error)
{
    if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING)
        return true;
    m_reader->SetError(true);
    return false;
}
