// The ORB object and IOR texts: one counted ORB per process, string_to_object's checks, and
// references written to and read from CDR.
#include "raw_ior.h"

#include "orb/corba.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The counts are exact, so the test needs a process in which nothing else holds the ORB when it
// starts.
TEST(Orb, InitReturnsTheSameCountedOrbUntilTheLastRelease)
{
    int argc = 0;
    CORBA_ORB_ptr first = CORBA_ORB_init(argc, nullptr, "", "3.3");
    EXPECT_EQ(first->_OB_getRef(), 1);
    CORBA_ORB_ptr second = CORBA_ORB_init(argc, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->_OB_getRef(), 2);
    CORBA_BOA_ptr boa = first->BOA_init(argc, nullptr, "");
    EXPECT_EQ(first->BOA_init(argc, nullptr, ""), boa);
    // Each BOA_init handed out a reference to the same object. After this first release the second
    // reference keeps boa valid for the calls below, until it is released as well.
    OBRelease(boa);
    first->conc_model(CORBA_ORB::ConcModelThreaded);
    boa->conc_model(CORBA_BOA::ConcModelThreadPool);
    EXPECT_EQ(boa->conc_model(), CORBA_BOA::ConcModelThreadPool);
    EXPECT_EQ(first->_OB_getRef(), 2);
    OBRelease(boa);
    OBRelease(second);
    OBRelease(first);
    // With the last reference gone, the next init has to start again at a count of 1.
    CORBA_ORB_var fresh = CORBA_ORB_init(argc, nullptr);
    EXPECT_EQ(fresh->_OB_getRef(), 1);
}

TEST(Orb, StringToObjectChecksTheTextAndObjectToStringGivesItBack)
{
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    std::string ior = makeIor("127.0.0.1", 2809, "key");
    {
        // White space after the text is accepted, and the comparison below shows that it is not
        // kept in the reference.
        CORBA_Object_var obj = orb->string_to_object((ior + " \r\n\t").c_str());
        ASSERT_NE(obj.in(), nullptr);
        CORBA_String_var text = orb->object_to_string(obj);
        EXPECT_EQ(std::string(text.in()), ior);
    }
    CORBA_String_var nilText = orb->object_to_string(nullptr);
    EXPECT_EQ(orb->string_to_object(nilText), nullptr);

    // Among these are an odd number of digits, characters that are not hex, another scheme, and a
    // text cut by 8 digits, so that 4 octets are missing at the end. The last one is little-endian
    // and gives its type id a length of 0x7fffffff with nothing behind it.
    const std::string bad[] = {
        "", "IOR:", "IOR:0", "IOR:zz", "corbaloc::host/key", ior.substr(0, ior.size() - 8),
        ior.substr(0, 20) + "g" + ior.substr(21), "IOR:01000000ffffff7f",
    };
    for (const std::string& text : bad)
        EXPECT_THROW(orb->string_to_object(text.c_str()), CORBA_BAD_PARAM) << text;
}

TEST(Orb, ReferencesTravelAsIorsAndNilAsNull)
{
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    CORBA_Object_var obj = orb->string_to_object(makeIor("::1", 1234, "k").c_str());
    // Counting and writing both start at offset 3, which is not aligned, so the padding has to
    // come out the same in both. Otherwise the final offset would differ from the count that sized
    // the buffer.
    CORBA_ULong count = 3;
    OBMarshalCount(obj.in(), count);
    OBMarshalCount(static_cast<CORBA_Object_ptr>(nullptr), count);
    OBBuffer buf(count);
    OBWriteCursor out(buf, 3);
    OBMarshal(obj.in(), out);
    OBMarshal(static_cast<CORBA_Object_ptr>(nullptr), out);
    EXPECT_EQ(out.offset(), count);

    OBReadCursor in(buf, 3);
    CORBA_Object_ptr decoded = nullptr;
    // The target starts out with a counted reference of its own, to show that reading a null
    // reference replaces an old value and does not just leave it.
    CORBA_Object_ptr nil = obj.in();
    OBDuplicate(nil);
    OBUnmarshal(decoded, in, false);
    OBUnmarshal(nil, in, false);
    CORBA_Object_var holder(decoded);
    EXPECT_EQ(nil, nullptr);
    CORBA_String_var a = orb->object_to_string(obj), b = orb->object_to_string(decoded);
    EXPECT_STREQ(a.in(), b.in());
    EXPECT_EQ(decoded->_OB_getRef(), 1);
    EXPECT_STREQ(decoded->_OB_typeId(), "IDL:omg.org/CORBA/Object:1.0");
    EXPECT_EQ(decoded->_OB_narrowHelp("IDL:omg.org/CORBA/Object:1.0"), static_cast<void*>(decoded));
    EXPECT_EQ(decoded->_OB_narrowHelp("IDL:OrbTest/Echo:1.0"), nullptr);
}

TEST(OrbProperties, SettingWinsOverEnvironmentWhichWinsOverDefault)
{
    OBProperties* props = OBProperties::instance();
    props->setProperty(OBProperties::replyTimeoutKey, "");
    ::unsetenv("KTLOV_ORB_REPLY_TIMEOUT_MS");
    // The environment is read again on each call, as the changes below take effect without a new
    // OBProperties.
    EXPECT_EQ(props->replyTimeoutMs(), OBProperties::defaultReplyTimeoutMs);
    ::setenv("KTLOV_ORB_REPLY_TIMEOUT_MS", "1234", 1);
    EXPECT_EQ(props->replyTimeoutMs(), 1234u);
    props->setProperty(OBProperties::replyTimeoutKey, "250");
    EXPECT_EQ(props->replyTimeoutMs(), 250u);
    // An unreadable value falls back to the default instead of meaning "no time-out".
    props->setProperty(OBProperties::replyTimeoutKey, "soon");
    ::unsetenv("KTLOV_ORB_REPLY_TIMEOUT_MS");
    EXPECT_EQ(props->replyTimeoutMs(), OBProperties::defaultReplyTimeoutMs);
    props->setProperty(OBProperties::replyTimeoutKey, "");

    char arg0[] = "prog", arg1[] = "-ORBproperty", arg2[] = "orb.connect_timeout_ms=77", arg3[] = "rest";
    char* argv[] = {arg0, arg1, arg2, arg3};
    int argc = 4;
    OBProperties::init(argc, argv, true);
    // The option and its value are taken out of the four arguments, which leaves 2, and "rest"
    // moves up to index 1.
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "rest");
    EXPECT_EQ(props->connectTimeoutMs(), 77u);
    props->setProperty(OBProperties::connectTimeoutKey, "");
}
