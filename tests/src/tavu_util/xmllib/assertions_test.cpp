// Violated preconditions are reported to the logger, named by their source and condition, and the
// call is then refused rather than followed.
#include "fixture.h"

#include "capture.h"
#include "module/ktlogger.h"
#include "tavu_util/lib/tokeniterator.h"

#include <memory>
#include <string>
#include <vector>

TEST(Assertions, ViolatedConditionsAreLoggedAndRefused)
{
    TestWorld world;
    // The last argument switches the assertion reports on. It is set before loadKtLogger, and the
    // check below stops the test if the setting did not arrive.
    CapturingLogger logger(world, "1", true);
    loadKtLogger(-1, 0);
    ASSERT_TRUE(g_assertsEnabled.load());

    TokenIterator tokens;
    tokens.SetText(u"a");
    // Both output pointers are missing, yet this makes one record, since a single condition covers
    // the two.
    EXPECT_FALSE(tokens.NextToken(nullptr, nullptr));

    CComPtr<IXMLDOMElement> child;
    try
    {
        _xml_util::FindChildElement(nullptr, u"Name", &child);
        ADD_FAILURE() << "a missing parent was followed";
    }
    catch (const _com_error& e)
    {
        // The xml helpers refuse by throwing, whereas GetTypeNameFromCLSID below returns its error
        // code.
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    EXPECT_EQ(_sax_util::GetTypeNameFromCLSID(IID_IUnknown, nullptr), E_POINTER);

    // Each refused pointer is named as the operation names it.
    auto refused = [](auto&& call) {
        // Turns a throw into its error code. A call that is not refused gives S_OK, which then
        // fails the comparison with the expected code.
        try
        {
            call();
            return S_OK;
        }
        catch (const _com_error& e)
        {
            return e.Error();
        }
    };
    CComPtr<ISPersistXml> object;
    EXPECT_EQ(refused([&] { _xml_util::CreateObjectFromElement(nullptr, nullptr, nullptr, &object); }), E_INVALIDARG);
    // A real object is needed here, so that the missing output string is what the next call
    // refuses.
    ASSERT_EQ(DomRecord::create(IID_ISPersistXml, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(refused([&] { _xml_util::SaveObjectToXmlString(object, nullptr, nullptr); }), E_POINTER);
    BSTR secret = nullptr;
    EXPECT_EQ(refused([&] { _xml_util::ReadEncryptedStringElement(nullptr, u"Secret", &secret); }), E_POINTER);
    CComBSTR item;
    // std::addressof yields the CComBSTR itself; the class overloads the & operator to give the
    // BSTR inside it.
    EXPECT_EQ(refused([&] { _sax_util::SplitElementPath(u"a/b", nullptr, std::addressof(item)); }), E_POINTER);
    unloadKtLogger();

    std::vector<std::string> seen;
    for (const auto& record : logger.records("AssertToLogfile"))
        seen.push_back(record.at(0) + " " + (record.size() > 2 ? record[2] : ""));
    // One entry for each refused call, in the order of the calls above, so an extra, missing or
    // reordered report fails too. Only the source name and the condition are compared; the field
    // between them is left out.
    const std::vector<std::string> expected = {"tokeniterator NULL != psToken && NULL != pfIsSep", "xmlutil pEl",
                                               "saxutil pwsTypeName != NULL", "xmlutil pEl != NULL",
                                               "xmlutil pbsXml", "xmlutil pParentEl", "saxutil pbsContainer"};
    EXPECT_EQ(seen, expected);
}
