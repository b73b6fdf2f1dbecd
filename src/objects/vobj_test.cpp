// VObj: recording messages (counts, quiet, duplicates), showing and copying them, the
// end-of-job summary by module and task type, and the claim of the built-in object names.
#include "objects/vobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "selection/selection_list.h"
#include "plugins/plugin_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::describe;
using qk::test::expected_error;
using qk::test::RaisedError;

// Drives VObj through a bare named subclass and reads the results back from its two arrays, the
// message array and the runtime array, and from its error and warning counts. Expected messages
// are compared as RaisedError values, so a test checks number, parameters and order rather than
// object identity. Tests of shown output put a CapturedMessages in scope around the call. The
// summary tests seed the runtime array, which leaves the message array holding just what
// showSummary recorded.
class TestObject : public VObj {
public:
    explicit TestObject(const char* name) : VObj(name) {}
};

// What an array holds, in order.
std::vector<RaisedError> errorsHeld(VArray& array) {
    std::vector<RaisedError> out;
    for (int i = 0; i < array.GetSize(); ++i)
        out.push_back(describe(dynamic_cast<VError*>(array.GetAt(i))));
    return out;
}

// Makes a new object on every call, so when an array drops a repeat, it was the content that
// matched and not the pointer. The default text gives two calls with the same id equal parameters.
VI18NError* message(int id, I18NMessage::MessageSeverity severity, const char* text = "x") {
    return new VI18NError(101, id, severity, I18NMessage::Parameter(text));
}

TEST(VObj, AddMsgCountsBySeverityDropsDuplicatesAndHonoursQuiet) {
    TestObject object("$TS$");
    VArray& messages = object.GetArrMsg();
    object.AddMsg(messages, message(1, I18NMessage::SeverityError), false, false);
    object.AddMsg(messages, message(2, I18NMessage::SeverityWarning), false, false);
    object.AddMsg(messages, message(3, I18NMessage::SeverityInfo), false, false);
    object.AddMsg(messages, message(4, I18NMessage::SeverityFatal), false, false);
    // Four messages are held, but the info and the fatal one raise neither count: fatal is not
    // counted as an error.
    EXPECT_EQ(object.errorCount(), 1u);
    EXPECT_EQ(object.warningCount(), 1u);
    EXPECT_EQ(messages.GetSize(), 4);

    // An equal message is counted but not kept again, unless duplicates are allowed; a
    // different parameter makes it another message.
    object.AddMsg(messages, message(1, I18NMessage::SeverityError), false, false);
    EXPECT_EQ(messages.GetSize(), 4);
    EXPECT_EQ(object.errorCount(), 2u);
    object.AddMsg(messages, message(1, I18NMessage::SeverityError), true, false);
    object.AddMsg(messages, message(1, I18NMessage::SeverityError, "y"), false, false);
    // The allowed duplicate makes five and the one with parameter "y" makes six. Both count, so
    // the errors go from 2 to 4.
    EXPECT_EQ(messages.GetSize(), 6);
    EXPECT_EQ(object.errorCount(), 4u);

    // Quiet: dropped and not counted, unless forced.
    object.setQuiet(true);
    object.AddMsg(messages, message(9, I18NMessage::SeverityError), false, false);
    EXPECT_EQ(messages.GetSize(), 6);
    EXPECT_EQ(object.errorCount(), 4u);
    // The last argument is the force flag. It gets the message past quiet, and the message is then
    // counted as usual: warnings go from 1 to 2.
    object.AddMsg(messages, message(9, I18NMessage::SeverityWarning), false, true);
    EXPECT_EQ(messages.GetSize(), 7);
    EXPECT_EQ(object.warningCount(), 2u);
    // I18NAddMsg does not ask whether the object is quiet; null is ignored.
    object.I18NAddMsg(object.GetArrRuntimeMsg(), message(5, I18NMessage::SeverityInfo), false);
    object.I18NAddMsg(object.GetArrRuntimeMsg(), nullptr, false);
    EXPECT_EQ(object.GetArrRuntimeMsg().GetSize(), 1);
}

TEST(VObj, AddMsgRefusesAnErrorThatIsNoI18NError) {
    TestObject object("$TS$");
    // Derives from VError directly, and overrides both functions so that it can be instantiated.
    struct PlainError : VError {
        void LogShow(logopt*, VString) override {}
        VError* Clone() override { return new PlainError(*this); }
    };
    // The object is not quiet and force is set, so the message cannot simply be dropped: the type
    // alone causes the exception. The array stays empty, so the check comes before anything is
    // stored.
    EXPECT_THROW(object.AddMsg(object.GetArrMsg(), new PlainError, false, true),
                 qk::PreconditionError);
    EXPECT_EQ(object.GetArrMsg().GetSize(), 0);
}

TEST(VObj, ShowMsgLogsInOrderThenEmptiesOnlyTheMessageArray) {
    TestObject object("$RSM$");
    object.AddMsg(object.GetArrMsg(), message(4001, I18NMessage::SeverityError), false, false);
    object.AddMsg(object.GetArrMsg(), message(4002, I18NMessage::SeverityInfo), false, false);
    object.I18NAddMsg(object.GetArrRuntimeMsg(), message(4003, I18NMessage::SeverityInfo), false);
    {
        // The block ends this capture before the second one below begins.
        qk::test::CapturedMessages captured;
        object.ShowMsg();
        // An assertion that stops the test, because texts[0] is read below.
        ASSERT_EQ(captured.texts.size(), 2u);
        EXPECT_EQ(captured.count(4001, "CAT ", 'E'), 1u);
        // find gives npos, the largest value, when the text is absent, so a result below the size
        // means that 4001 was found in the first line shown.
        EXPECT_LT(captured.texts[0].find("4001"), captured.texts[0].size());
        EXPECT_EQ(captured.count(4002, "CAT ", 'I'), 1u);
        object.ShowMsg();  // nothing left to show
        EXPECT_EQ(captured.texts.size(), 2u);
    }
    EXPECT_EQ(object.GetArrMsg().GetSize(), 0);
    EXPECT_EQ(object.GetArrRuntimeMsg().GetSize(), 1);

    // A severity text sets the severity of every message shown.
    object.AddMsg(object.GetArrMsg(), message(4004, I18NMessage::SeverityError), false, false);
    qk::test::CapturedMessages captured;
    // The message was added as an error, yet it is shown with the letter W.
    object.ShowMsg("Warning");
    EXPECT_EQ(captured.count(4004, "CAT ", 'W'), 1u);
}

TEST(VObj, CopyMessagesCopiesBothArraysUnlessQuiet) {
    TestObject source("$TS$");
    source.AddMsg(source.GetArrMsg(), message(1, I18NMessage::SeverityError), false, false);
    source.AddMsg(source.GetArrMsg(), message(2, I18NMessage::SeverityWarning), false, false);
    source.I18NAddMsg(source.GetArrRuntimeMsg(), message(3, I18NMessage::SeverityInfo), false);

    TestObject target("$RSM$");
    // Equal to the source's first message, so the copy meets a duplicate in the target.
    target.AddMsg(target.GetArrMsg(), message(1, I18NMessage::SeverityError), false, false);
    target.copyMessages(&source);
    // The equal message is counted again but kept once; copies are new objects.
    EXPECT_EQ(errorsHeld(target.GetArrMsg()),
              (std::vector<RaisedError>{expected_error(101, 1, {"x"}),
                                        expected_error(101, 2, {"x"})}));
    EXPECT_EQ(errorsHeld(target.GetArrRuntimeMsg()),
              (std::vector<RaisedError>{expected_error(101, 3, {"x"})}));
    // One error of the target's own plus the copied one, which was counted although the array did
    // not keep it again.
    EXPECT_EQ(target.errorCount(), 2u);
    EXPECT_EQ(target.warningCount(), 1u);
    // Index 1 is message 2 in both arrays, so differing pointers show that the target holds its
    // own object.
    EXPECT_NE(target.GetArrMsg().GetAt(1), source.GetArrMsg().GetAt(1));
    EXPECT_EQ(source.GetArrMsg().GetSize(), 2);

    target.copyMessages(nullptr);
    TestObject quiet("$EVTL$");
    quiet.setQuiet(true);
    quiet.copyMessages(&source);
    EXPECT_EQ(quiet.GetArrMsg().GetSize(), 0);
    // The runtime array stays empty too, although I18NAddMsg itself would accept messages on a
    // quiet object.
    EXPECT_EQ(quiet.GetArrRuntimeMsg().GetSize(), 0);
    EXPECT_EQ(quiet.errorCount(), 0u);
}

// The summary messages of one object, as recorded.
std::vector<RaisedError> summary(const char* name, TASK_TYPE type, int errors, int warnings,
                                 bool reboot, const char* text,
                                 std::vector<std::string>* first = nullptr,
                                 std::vector<std::string>* second = nullptr) {
    TestObject object(name);
    // Seeds go to the runtime array, where they raise the counts without mixing with the summary.
    // Duplicates are allowed, so every one is kept.
    for (int i = 0; i < errors; ++i)
        object.I18NAddMsg(object.GetArrRuntimeMsg(), message(i, I18NMessage::SeverityError), true);
    for (int i = 0; i < warnings; ++i)
        object.I18NAddMsg(object.GetArrRuntimeMsg(), message(i, I18NMessage::SeverityWarning), true);
    object.setNeedReboot(reboot);
    object.showSummary(type, VString(text), first, second);
    // The descriptions are values, so they outlive the local object.
    return errorsHeld(object.GetArrMsg());
}

TEST(VObj, ShowSummaryChoosesModuleAndMessagesByTaskType) {
    const TASK_TYPE other = static_cast<TASK_TYPE>(7);
    // The first number expected is the module: 92 for $RSM$, 93 for $EVTL$, 94 for $TS$. The
    // second depends on the task type and the worst result. Row one has an error and a warning and
    // gives 8044, so errors win over warnings. With errors the text "t" is not passed on and the
    // parameter is empty; an empty text without errors gives no parameter at all.
    struct Case {
        const char* name;
        TASK_TYPE type;
        int errors, warnings;
        bool reboot;
        const char* text;
        RaisedError first;
    } cases[] = {
        {"$RSM$", TASK_TYPE_BACKUP, 1, 1, false, "t", expected_error(92, 8044, {""})},
        {"$EVTL$", TASK_TYPE_RESTORE, 2, 0, false, "t", expected_error(93, 8046, {""})},
        {"$TS$", TASK_TYPE_BACKUP, 0, 1, false, "t", expected_error(94, 8049, {"t"})},
        {"$TS$", other, 0, 3, false, "t", expected_error(94, 8047, {"t"})},
        {"$RSM$", TASK_TYPE_BACKUP, 0, 0, false, "t", expected_error(92, 8050, {"t"})},
        {"$RSM$", other, 0, 0, false, "", expected_error(92, 8048, {})},
    };
    // Comparing with a list of one element also proves that nothing follows the first message when
    // there is no reboot and no name list.
    for (const Case& c : cases) {
        EXPECT_EQ(summary(c.name, c.type, c.errors, c.warnings, c.reboot, c.text),
                  std::vector<RaisedError>{c.first})
            << c.name << " " << c.type;
    }

    // A restore that needs a reboot adds 8045 after the first message, then one message per
    // name of each list.
    std::vector<std::string> first{"a", "b"};
    std::vector<std::string> second{"c"};
    EXPECT_EQ(summary("$TS$", TASK_TYPE_RESTORE, 0, 0, true, "t", &first, &second),
              (std::vector<RaisedError>{expected_error(94, 8048, {"t"}),
                                        expected_error(94, 8045, {""}),
                                        expected_error(94, 8054, {"a"}),
                                        expected_error(94, 8054, {"b"}),
                                        expected_error(94, 8053, {"c"})}));
    // The same input as a backup: the reboot flag adds nothing here, and the lists use 8051 and
    // 8052 in place of 8054 and 8053.
    EXPECT_EQ(summary("$TS$", TASK_TYPE_BACKUP, 0, 0, true, "t", &first, &second),
              (std::vector<RaisedError>{expected_error(94, 8050, {"t"}),
                                        expected_error(94, 8051, {"a"}),
                                        expected_error(94, 8051, {"b"}),
                                        expected_error(94, 8052, {"c"})}));
    // Other objects have no summary.
    EXPECT_TRUE(summary("$CAT$", TASK_TYPE_BACKUP, 1, 0, false, "t", &first).empty());
}

TEST(VObj, ShowSummaryRunsOnceAndSetsItsSeverities) {
    TestObject object("$TS$");
    std::vector<std::string> second{"bad"};
    // No error is counted beforehand, so the first message reports success as information. The
    // name in the second list then follows as an error.
    object.showSummary(TASK_TYPE_BACKUP, VString("ok"), nullptr, &second);
    ASSERT_EQ(object.GetArrMsg().GetSize(), 2);
    EXPECT_EQ(dynamic_cast<VI18NError*>(object.GetArrMsg().GetAt(0))->Severity(),
              I18NMessage::SeverityInfo);
    EXPECT_EQ(dynamic_cast<VI18NError*>(object.GetArrMsg().GetAt(1))->Severity(),
              I18NMessage::SeverityError);
    // The error it recorded itself counts; a second call records nothing.
    EXPECT_EQ(object.errorCount(), 1u);
    // The count is now 1, so a summary computed afresh would differ; the size staying at 2 shows
    // that none is made.
    object.showSummary(TASK_TYPE_BACKUP, VString("ok"), nullptr, &second);
    EXPECT_EQ(object.GetArrMsg().GetSize(), 2);
}

TEST(VObj, IsYoursClaimsTheBuiltInObjectsAndAddsOverrideItems) {
    qk::test::NameRoutingGuard routing;
    // A built-in name counts only at the start, with or without a leading slash, and in exact
    // case: $CAT$ below /data and $rsm$ are refused. $SMS$ and $SYSST$ have the same form but are
    // not claimed.
    struct Case {
        const char* name;
        bool yours;
    } cases[] = {
        {"$RSM$:/lib/x", true},   {"$TS$:/a", true},       {"$EVTL$:/log", true},
        {"/$CAT$/x/y", true},     {"$SMS$:/a/b", false},   {"$SYSST$:/a/b", false},
        {"/data/$CAT$/y", false}, {"$rsm$:/lib/x", false}, {"/plain/file", false},
    };
    VSelectionList list;
    int added = 0;
    for (const Case& c : cases) {
        // Starts as true, so the check below proves that isYours writes false, for refused names
        // as well as claimed ones.
        bool out = true;
        EXPECT_EQ(VObj::isYours(c.name, &list, &out), c.yours) << c.name;
        EXPECT_FALSE(out) << c.name;
        if (c.yours) ++added;
    }
    // One item per claimed name, four in all; refused names leave the list alone.
    ASSERT_EQ(list.GetSize(), static_cast<std::size_t>(added));
    for (const VSelectionItem& item : list.GetItems()) {
        EXPECT_EQ(item.GetSelType(), VSelectionItem::SelOverride);
        EXPECT_EQ(item.GetQualifier(), 0u);
        EXPECT_FALSE(item.GetIsUserAdded());
    }
    // The item keeps the whole name, path included, and the items stand in the order of the calls.
    EXPECT_EQ(ToStdString(list.GetItems()[0].GetSelName().GetName()), "$RSM$:/lib/x");
    // Both the list and the flag are optional; the answer does not depend on them.
    EXPECT_TRUE(VObj::isYours("$TS$:/a", nullptr, nullptr));
}

}  // namespace
