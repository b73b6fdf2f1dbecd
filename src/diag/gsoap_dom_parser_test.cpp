// Tests of the gSOAP DOM wrappers: the parse context, the sibling iterator and the
// program's base64Binary byte block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "diag/dom_sibling_iterator.h"
#include "diag/gsoap_dom_parser.h"
#include "xml_domH.h"

namespace {

// Ends a context the way the message reader does before deleting it.
struct ParserDeleter {
    // The order matters to gSOAP: soap_delete with a null pointer destroys the C++ objects the
    // context manages, soap_end then frees its temporary data, and soap_done closes the context.
    // The parser's own memory goes last, since the three calls still use it.
    void operator()(gsoap_dom::parser* p) const {
        soap_delete(p, nullptr);
        soap_end(p);
        soap_done(p);
        delete p;
    }
};
using ParserPtr = std::unique_ptr<gsoap_dom::parser, ParserDeleter>;

TEST(GsoapDomParser, ModeConstructorSetsBothModesAndTheStandardNamespaces) {
    ParserPtr p(new gsoap_dom::parser(gsoap_dom::kDomTreeUtf8Mode));
    EXPECT_NE(p->state, 0);
    EXPECT_EQ(p->imode, gsoap_dom::kDomTreeUtf8Mode);
    EXPECT_EQ(p->omode, gsoap_dom::kDomTreeUtf8Mode);
    EXPECT_EQ(p->mode, gsoap_dom::kDomTreeUtf8Mode);

    const Namespace* table = gsoap_dom::parser::namespace_table();
    ASSERT_EQ(p->namespaces, table);
    const char* ids[] = {"SOAP-ENV", "SOAP-ENC", "xsi", "xsd"};
    // The order counts as well as the contents: index 0 is SOAP-ENV and index 3 is xsd. Index 4
    // must have a null id, because gSOAP walks the table until it meets one.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(table[i].id, nullptr);
        EXPECT_STREQ(table[i].id, ids[i]);
        EXPECT_NE(table[i].in, nullptr) << ids[i] << " needs a version pattern";
    }
    EXPECT_STREQ(table[3].ns, "http://www.w3.org/2001/XMLSchema");
    EXPECT_EQ(table[4].id, nullptr);
}

TEST(GsoapDomParser, SeparateInputAndOutputModes) {
    ParserPtr p(new gsoap_dom::parser(SOAP_DOM_TREE, SOAP_XML_INDENT));
    EXPECT_EQ(p->imode, SOAP_DOM_TREE);
    EXPECT_EQ(p->omode, SOAP_XML_INDENT);
    // The current mode starts out equal to the input mode, so a new parser is ready to read.
    EXPECT_EQ(p->mode, SOAP_DOM_TREE);
}

TEST(GsoapDomParser, ReadsADocumentIntoAnElementTree) {
    ParserPtr p(new gsoap_dom::parser(gsoap_dom::kDomTreeUtf8Mode));
    // Clears the error and the temporary state of the context before a parse.
    soap_begin(p.get());
    soap_dom_element root(p.get());
    std::istringstream in("<a x=\"1\"><b>t &amp; u</b><c/><d/></a>");
    in >> root;
    ASSERT_EQ(p->error, SOAP_OK);
    EXPECT_STREQ(root.name, "a");
    ASSERT_NE(root.atts, nullptr);
    EXPECT_STREQ(root.atts->name, "x");
    EXPECT_STREQ(root.atts->text, "1");

    // The root's elts is its first child, and the iterator follows next from there: b, c, d, then
    // the end. Testing last() before get() keeps the loop from reading a name through a null
    // pointer.
    gsoap_dom::dom_sibling_iterator it(root.elts);
    std::string names;
    while (!it.last()) {
        names += it.get()->name;
        it.next();
    }
    EXPECT_EQ(names, "bcd");
    EXPECT_STREQ(root.elts->text, "t & u");
}

TEST(GsoapDomParser, MalformedTextSetsTheContextError) {
    ParserPtr p(new gsoap_dom::parser(gsoap_dom::kDomTreeUtf8Mode));
    soap_begin(p.get());
    soap_dom_element root(p.get());
    std::istringstream in("not xml at all");
    in >> root;
    // The stream operator reports the failure through the context, so the caller has to test
    // p->error after reading.
    EXPECT_NE(p->error, SOAP_OK);
}

TEST(DomSiblingIterator, EndsAndStaysAtTheEnd) {
    gsoap_dom::dom_sibling_iterator none(nullptr);
    EXPECT_TRUE(none.last());
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none.next(), nullptr);

    // The elements are linked by hand on the stack, which works because the iterator neither frees
    // nor changes them.
    soap_dom_element first, second;
    first.next = &second;
    second.next = nullptr;
    gsoap_dom::dom_sibling_iterator it(&first);
    gsoap_dom::dom_sibling_iterator other(&first);
    EXPECT_FALSE(it != other);
    EXPECT_FALSE(it.last());
    EXPECT_EQ(it.next(), &second);
    EXPECT_TRUE(it != other);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_TRUE(it.last());
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_TRUE(it.last());
}

class Base64Binary : public ::testing::Test {
protected:
    void SetUp() override { soap_init(&ctx_); }
    // Runs after the locals of the test body are gone, so the byte blocks end before their context
    // does.
    void TearDown() override {
        soap_destroy(&ctx_);
        soap_end(&ctx_);
        soap_done(&ctx_);
    }
    struct soap ctx_;
};

TEST_F(Base64Binary, DefaultHoldsNothing) {
    xsd__base64Binary b;
    EXPECT_EQ(b.location(), nullptr);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.soap, nullptr);
}

TEST_F(Base64Binary, ResizeTakesAndReturnsContextBlocks) {
    xsd__base64Binary b(&ctx_, 16);
    ASSERT_NE(b.location(), nullptr);
    EXPECT_EQ(b.size(), 16);
    std::memset(b.location(), 0xAB, 16);

    b.resize(64);
    ASSERT_NE(b.location(), nullptr);
    EXPECT_EQ(b.size(), 64);

    b.resize(0);
    EXPECT_EQ(b.location(), nullptr);
    EXPECT_EQ(b.size(), 0);
}

TEST_F(Base64Binary, WithoutAContextNoBlockIsTaken) {
    xsd__base64Binary b(nullptr, 10);
    EXPECT_EQ(b.location(), nullptr);
    // The size stays 0 rather than the 10 asked for, so it does not promise bytes that location()
    // cannot give.
    EXPECT_EQ(b.size(), 0);
    b.resize(10);
    EXPECT_EQ(b.location(), nullptr);
    EXPECT_EQ(b.size(), 0);
}

TEST_F(Base64Binary, CopiesAreIndependentBlocksOfEqualBytes) {
    xsd__base64Binary src(&ctx_, 40);
    // Gives each of the 40 bytes a different value, so a shifted or shortened copy would fail the
    // comparison. Byte 0 is 0 and byte 1 is 7, which later checks rely on.
    for (int i = 0; i < 40; ++i) src.location()[i] = static_cast<unsigned char>(i * 7);

    xsd__base64Binary copy(&ctx_, src);
    ASSERT_EQ(copy.size(), 40);
    ASSERT_NE(copy.location(), src.location());
    EXPECT_EQ(std::memcmp(copy.location(), src.location(), 40), 0);
    EXPECT_EQ(copy.soap, &ctx_);

    // A copy without a context of its own takes the source's.
    xsd__base64Binary adopted(nullptr, src);
    EXPECT_EQ(adopted.soap, &ctx_);
    EXPECT_EQ(adopted.size(), 40);

    xsd__base64Binary assigned;
    assigned = src;
    EXPECT_EQ(assigned.soap, &ctx_);
    ASSERT_EQ(assigned.size(), 40);
    EXPECT_EQ(std::memcmp(assigned.location(), src.location(), 40), 0);

    copy.location()[0] = 0xFF;
    EXPECT_EQ(src.location()[0], 0);

    assigned = assigned;  // self-assignment keeps the bytes
    ASSERT_EQ(assigned.size(), 40);
    EXPECT_EQ(assigned.location()[1], 7);

    xsd__base64Binary viaInit(&ctx_, 0);
    viaInit.init(&src);
    EXPECT_EQ(viaInit.size(), 40);
    // 39 * 7 is 273, which wraps to 17 in a byte; the cast applies the same wrap to the expected
    // value.
    EXPECT_EQ(viaInit.location()[39], static_cast<unsigned char>(39 * 7));
}

}  // namespace
