// Tests of VError, the base of the error objects: what counts as an error, copies of the
// child chain, and how an error is shown.
#include "diag/verror.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/precondition.h"
#include "diag/diag_test_support.h"

namespace {

// A concrete error that records how it is logged and counts the live objects.
class PlainError : public VError {
public:
    // The base initializer copies the error and clones its children, while `calls` is left out and
    // starts empty, so a copy carries no log record of its source.
    PlainError(const PlainError& other) : VError(other) { ++live; }
    // Assignment creates no new PlainError for the target itself, so `live` changes just through
    // the children that the base destroys and clones. Unlike the copy constructor, it copies
    // `calls` too.
    PlainError& operator=(const PlainError& other) = default;
    PlainError(int module, unsigned errVal, const VString& text, VString source)
        : VError(module, errVal, text, source) {
        ++live;
    }
    PlainError(int module, unsigned errVal, unsigned number)
        : VError(module, errVal, number, VString("src"), nullptr) {
        ++live;
    }
    PlainError() { ++live; }
    ~PlainError() override { --live; }

    // Records the call and writes no text anywhere, so a capture made around it stays empty. The
    // severity is stored as a std::string because the VString parameter ends with the call.
    void LogShow(logopt* options, VString severity) override {
        calls.push_back({options, static_cast<const char*>(severity)});
    }
    // Goes through the copy constructor, so a clone counts in `live` and brings its own copy of
    // the children. The raw pointer belongs to the caller.
    VError* Clone() override { return std::make_unique<PlainError>(*this).release(); }

    struct Call {
        logopt* options;
        std::string severity;
    };
    std::vector<Call> calls;
    // Shared by all tests in this program, so each test must destroy what it creates; the chain
    // test compares absolute counts and relies on starting from 0.
    static inline int live = 0;
};

TEST(VError, DefaultIsNoError) {
    PlainError e;
    EXPECT_FALSE(e.IsError());
    EXPECT_EQ(e.GetErrVal(), 0u);
    EXPECT_EQ(e.GetModule(), 0);
    EXPECT_FALSE(e.HasText());
    EXPECT_EQ(e.GetChildError(), nullptr);
    EXPECT_EQ(e.GetHandle(), nullptr);
}

TEST(VError, WhatCountsAsAnError) {
    struct Case {
        unsigned errVal;
        const char* text;  // null: a number error
        unsigned number;
        bool isError;
    };
    // The rows pin the order of the checks: value 4 with an empty text is an error because the
    // value comes first. For texts, 0x7F is the last 7-bit character and counts, while 0xC3, the
    // first byte of the two-byte row, lies above it and does not.
    const Case cases[] = {
        {7, nullptr, 0, true},   {0, nullptr, 0, false}, {0, nullptr, 3, true},
        {0, "", 0, false},       {0, "x", 0, true},      {0, "\xC3\xA9", 0, false},
        {4, "", 0, true},        {0, "\x7F", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(number)");
        if (c.text != nullptr) {
            PlainError e(9, c.errVal, VString(c.text), VString());
            EXPECT_TRUE(e.HasText());
            EXPECT_EQ(e.IsError(), c.isError);
        } else {
            PlainError e(9, c.errVal, c.number);
            EXPECT_EQ(e.IsError(), c.isError);
        }
    }
}

TEST(VError, TheSystemErrorValueCannotCarryAText) {
    // The base constructor throws before the body of PlainError runs, so `live` is not raised and
    // no destructor has to lower it again.
    EXPECT_THROW(PlainError(2, Kp_SYSERR, VString("x"), VString()), qk::PreconditionError);
    PlainError byNumber(2, Kp_SYSERR, 17);  // only the text form refuses it
    EXPECT_EQ(byNumber.GetErrVal(), Kp_SYSERR);
}

TEST(VError, CopiesCloneTheWholeChildChain) {
    {
        // The inner block ends the lives of `top`, `copy` and `assigned` before the final count,
        // which can therefore expect 0.
        PlainError top(1, 10, VString("top"), VString("s1"));
        auto* child = new PlainError(2, 20, 200);
        auto* grandchild = new PlainError(3, 30, VString("gc"), VString());
        auto* great = new PlainError(4, 40, 400);
        // The chain is linked from the bottom up. Each SetChildError hands over ownership, so
        // destroying `top` destroys all three children and the test deletes none itself.
        grandchild->SetChildError(great);
        child->SetChildError(grandchild);
        top.SetChildError(child);
        EXPECT_EQ(PlainError::live, 4);

        PlainError copy(top);
        EXPECT_EQ(PlainError::live, 8);
        EXPECT_EQ(copy.GetModule(), 1);
        EXPECT_STREQ(copy.GetText(), "top");
        EXPECT_STREQ(copy.GetSource(), "s1");
        VError* a = &top;
        VError* b = &copy;
        // Walks both chains in step through four levels: equal fields, different objects. After
        // the last step `b` must be null, which shows that the copy is not longer than the
        // original.
        for (int depth = 0; depth < 4; ++depth) {
            ASSERT_NE(b, nullptr);
            EXPECT_NE(a, b);
            EXPECT_EQ(a->GetModule(), b->GetModule());
            EXPECT_EQ(a->GetErrVal(), b->GetErrVal());
            EXPECT_EQ(a->GetNumber(), b->GetNumber());
            EXPECT_EQ(a->HasText(), b->HasText());
            a = a->GetChildError();
            b = b->GetChildError();
        }
        EXPECT_EQ(b, nullptr);

        // Changing the original's chain leaves the copy's alone.
        top.GetChildError()->SetChildError(nullptr);
        // Dropping the grandchild also destroys the great-grandchild below it: 8 - 2 = 6.
        EXPECT_EQ(PlainError::live, 6);
        EXPECT_NE(copy.GetChildError()->GetChildError(), nullptr);

        PlainError assigned;
        assigned.SetChildError(new PlainError(5, 50, 0));
        assigned = copy;  // the old child goes, the copy's chain is cloned
        EXPECT_EQ(assigned.GetChildError()->GetModule(), 2);
        EXPECT_EQ(PlainError::live, 10);

        assigned.CopyFrom(nullptr);
        // Module 1 came from `copy`, so the null source has neither cleared nor changed the
        // fields.
        EXPECT_EQ(assigned.GetModule(), 1);
    }
    EXPECT_EQ(PlainError::live, 0);
}

TEST(VError, CopyingFromAnErrorInsideTheOwnChainIsSafe) {
    PlainError top(1, 10, 0);
    top.SetChildError(new PlainError(2, 20, 0));
    top.GetChildError()->SetChildError(new PlainError(3, 30, 0));
    // The source is owned by the target. Destroying the old child before its fields and its own
    // child are copied would leave CopyFrom reading freed memory. Afterwards `top` has moved up
    // one level: module 2, with a clone of module 3 below it.
    top.CopyFrom(top.GetChildError());
    EXPECT_EQ(top.GetModule(), 2);
    ASSERT_NE(top.GetChildError(), nullptr);
    EXPECT_EQ(top.GetChildError()->GetModule(), 3);
    EXPECT_EQ(top.GetChildError()->GetChildError(), nullptr);
}

TEST(VError, ShowErrorLogsWithTheOptionsForALocalOperator) {
    qk::test::LoggingStateGuard guard;
    sys_SetOperatorMode(0);
    PlainError e(1, 2, 0);
    auto* options = reinterpret_cast<logopt*>(&e);  // only passed along
    e.ShowError(options, true);
    ASSERT_EQ(e.calls.size(), 1u);
    EXPECT_EQ(e.calls[0].options, options);
    EXPECT_EQ(e.calls[0].severity, "");
}

TEST(VError, ShowErrorAsksARemoteOperatorByErrorValue) {
    qk::test::LoggingStateGuard guard;
    sys_SetOperatorMode(1);
    std::vector<OperatorRequest> requests;
    // Stands in for the remote operator: it keeps each request for the checks and answers in lower
    // case, although the request offers "OK".
    sys_setRemoteOperatorExchange([&](const OperatorRequest& r, std::string& answer) {
        requests.push_back(r);
        answer = "ok";
        return true;
    });
    // The two arrays pair up by index: 3 gives 4, 2 gives 3, 1 gives 2, and the values 0 and 4
    // show the fallback to 4 on both sides of that range.
    const unsigned values[] = {3, 2, 1, 0, 4};
    const unsigned types[] = {4, 3, 2, 4, 4};
    for (unsigned i = 0; i < 5; ++i) {
        PlainError e(1, values[i], 1);
        e.ShowError(nullptr, true);
        ASSERT_EQ(requests.size(), i + 1);
        EXPECT_EQ(requests[i].type, types[i]) << "error value " << values[i];
        EXPECT_EQ(requests[i].options, "OK");
        ASSERT_EQ(e.calls.size(), 1u);  // logged once, into the capture
        EXPECT_EQ(e.calls[0].severity, "");
    }
    // Not by value: the first letter of the captured text decides; nothing captured is 4.
    PlainError e(1, 1, 1);
    // By value, error value 1 would give type 2. The expected 4 therefore proves that the captured
    // text was consulted, which is empty because PlainError::LogShow writes nothing.
    e.ShowError(nullptr, false);
    EXPECT_EQ(requests.back().type, 4u);
}

}  // namespace
