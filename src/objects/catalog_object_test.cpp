// The catalog object over a real job folder: the selection rewrite of a backup and the files
// it reaches, the restore redirection, the failure answers, the answers of both overloads and
// the errors caught inside a step.
#include "objects/catalog_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/precondition.h"
#include "device/disk_channel.h"
#include "formats/full_path_record.h"
#include "selection/selection_list.h"
#include "plugins/override_codes.h"
#include "plugins/plugin_test_support.h"
#include "records/request.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::describe;
using qk::test::expected_error;
using qk::test::RaisedError;

// Turns the stored messages into plain values, so that a whole array can be compared with a list
// of expected errors in one check.
std::vector<RaisedError> held(VArray& array) {
    std::vector<RaisedError> out;
    for (int i = 0; i < array.GetSize(); ++i)
        out.push_back(describe(dynamic_cast<VError*>(array.GetAt(i))));
    return out;
}

class CatalogObject : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "TASK1");
        dir.write("TASK1/00000001.CAT", "one");
        dir.write("TASK1/00000002.CAT", "two");
        // This file and the next are there to be missed: one has the wrong extension, the other
        // lies outside the job folder.
        dir.write("TASK1/00000001.DTA", "delta");
        dir.write("other.CAT", "not the job's");
        // The closing slash is needed, since the object joins this directory and the task name
        // without adding one.
        request.datadir = dir.path().string() + "/";
        std::strcpy(request.taskname, "TASK1");
        request.pSelList = &list;
    }
    void TearDown() override {
        // The current object is a process-wide global and would outlive the fixture. Deleting it
        // here lets each test start without one, which the test of answers without an object
        // relies on.
        Catalog::Dispatch(TSK_OVR_TASK_ENDED, static_cast<std::string*>(nullptr), nullptr,
                          nullptr, nullptr, nullptr);
    }

    int dispatch(int code, std::string* name = nullptr, std::string* temp = nullptr,
                 bool* changed = nullptr) {
        return Catalog::Dispatch(code, name, temp, nullptr, &request, changed);
    }
    int dispatch_chars(int code, const char* name, char* temp, std::size_t size) {
        // The overload takes a writable char pointer, hence the copy. A null name is still passed
        // on as null and not as an empty text.
        std::string copy = name != nullptr ? name : "";
        return Catalog::Dispatch(code, name != nullptr ? copy.data() : nullptr, temp, nullptr,
                                 &request, nullptr, size);
    }
    // Built the same way as the object's own folder, so the expected paths below can be compared
    // as plain text.
    std::string folder() const { return dir.path().string() + "/TASK1/"; }
    std::vector<std::string> patterns() const {
        std::vector<std::string> out;
        for (const VSelectionItem& item : list.GetItems())
            out.push_back(ToStdString(item.GetSelName().GetName()));
        return out;
    }

    qk::test::NameRoutingGuard routing;
    qk::test::TempDir dir;
    VSelectionList list;
    req request;
};

TEST_F(CatalogObject, BackupInitRewritesTheCatalogItemInPlace) {
    // The catalog item is placed between two others, so that the check shows the new pattern at
    // the same index and the neighbours unmoved.
    list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/home/a/*", -1, false), 0, true),
             VSORT_APPEND, false);
    list.Add(VSelectionItem(VSelectionItem::SelOverride, VFileName("/$CAT$/*.CAT", -1, false), 0, true),
             VSORT_APPEND, false);
    list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/etc/x", -1, false), 0, true),
             VSORT_APPEND, false);
    bool changed = false;
    EXPECT_EQ(dispatch(TSK_OVR_BCK_INIT, nullptr, nullptr, &changed), 1);
    EXPECT_TRUE(changed);
    const std::string pattern = "/$CAT$" + folder() + "*.CAT";
    EXPECT_EQ(patterns(), (std::vector<std::string>{"/home/a/*", pattern, "/etc/x"}));
    const VSelectionItem& item = list.GetItems()[1];
    EXPECT_EQ(item.GetSelType(), VSelectionItem::SelOverride);
    EXPECT_EQ(item.GetQualifier(), 0u);
    // The item that was replaced had been added with true as its last argument, so this tells the
    // new item from the old one.
    EXPECT_FALSE(item.GetIsUserAdded());

    ASSERT_NE(Catalog::current(), nullptr);
    EXPECT_EQ(Catalog::current()->folder(), folder());
    EXPECT_EQ(Catalog::current()->state(), 2);
    EXPECT_FALSE(Catalog::current()->failed());

    // A later step of the job leaves the rewritten list alone.
    changed = false;
    // This code has no case of its own in the object's switch. It gets the default answer 1, and
    // `changed` is not written.
    EXPECT_EQ(dispatch(TSK_OVR_BCK_BEGIN, nullptr, nullptr, &changed), 1);
    EXPECT_FALSE(changed);
}

TEST_F(CatalogObject, TheRewrittenItemReachesTheJobFoldersCatalogFiles) {
    list.Add(VSelectionItem(VSelectionItem::SelOverride, VFileName("/$CAT$/*.CAT", -1, false), 0, true),
             VSORT_APPEND, false);
    ASSERT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
    const std::string pattern = ToStdString(list.GetItems().at(0).GetSelName().GetName());

    // The search the backup makes for the object pattern walks the real folder and names
    // what it finds under the "$CAT$" prefix.
    std::vector<std::string> found;
    // A null handle starts the search, each call takes the handle of the one before, and null
    // coming back means that there is nothing more.
    void* search = nullptr;
    do {
        full_pth record;
        std::string name;
        search = dsk_sidf_search(nullptr, search, pattern.c_str(), &name, &record, nullptr);
        if (search != nullptr) found.push_back(name);
    } while (search != nullptr && found.size() < 10);
    // The order in which a directory lists its files is not fixed, so the names are sorted before
    // the comparison.
    std::sort(found.begin(), found.end());
    const std::string prefix = "/$CAT$" + folder();
    // The exact list also proves that the .DTA file and the catalog outside the job folder were
    // not found.
    EXPECT_EQ(found, (std::vector<std::string>{prefix + "00000001.CAT", prefix + "00000002.CAT"}));

    // And the selection takes exactly those names.
    for (const std::string& name : found)
        EXPECT_TRUE(list.IsSelected(VFileName(name, -1, false), nullptr, false, 0, false, false))
            << name;
    // The same folder and prefix with another extension: the selection must refuse it, or the
    // check above would prove little.
    EXPECT_FALSE(list.IsSelected(VFileName(prefix + "00000001.DTA", -1, false), nullptr, false, 0,
                                 false, false));
}

TEST_F(CatalogObject, BackupInitWithoutACatalogItemLeavesTheListAlone) {
    list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/home/a/*", -1, false), 0, true),
             VSORT_APPEND, false);
    bool changed = false;
    // The object makes its pattern in any case, but with no "$CAT$" item to replace it returns
    // before touching the list or `changed`.
    EXPECT_EQ(dispatch(TSK_OVR_BCK_INIT, nullptr, nullptr, &changed), 1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(patterns(), (std::vector<std::string>{"/home/a/*"}));
    // A request without a list is no fault either.
    request.pSelList = nullptr;
    EXPECT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
}

TEST_F(CatalogObject, GetTempGivesTheFolderAndTheFilePartUntilTheObjectFails) {
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    std::string name = "/$CAT$/old/place/00000007.CAT";
    // A marker text: after a refused call further down it shows that `temp` was not written.
    std::string temp = "unchanged";
    EXPECT_FALSE(Catalog::current()->restorePending());
    EXPECT_EQ(dispatch(TSK_OVR_RST_GETTEMP, &name, &temp), 1);
    EXPECT_EQ(temp, folder() + "00000007.CAT");
    // Handing out a path is what sets this mark; it was still false right after the start of the
    // job.
    EXPECT_TRUE(Catalog::current()->restorePending());

    // Each abort code gets its own new object, otherwise the failure left by the first would hide
    // what the second does.
    for (int failing : {TSK_OVR_BCK_ABORT, TSK_OVR_RST_ABORT}) {
        ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);  // a fresh object
        EXPECT_EQ(dispatch(failing), 1);
        EXPECT_TRUE(Catalog::current()->failed());
        temp = "unchanged";
        EXPECT_EQ(dispatch(TSK_OVR_RST_GETTEMP, &name, &temp), 2) << failing;
        EXPECT_EQ(temp, "unchanged");
        // The failure is not tied to restores: the same object also answers 4 to a backup step.
        EXPECT_EQ(dispatch(TSK_OVR_BCK_PROCESS, &name), 4);
    }
    // Code 5 records 8056; code 25 records nothing.
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    EXPECT_EQ(dispatch(TSK_OVR_BCK_ABORT), 1);
    // The abort of a backup leaves a message to be shown later, whereas the abort of a restore
    // only marks the object as failed.
    EXPECT_EQ(held(Catalog::current()->GetArrMsg()),
              std::vector<RaisedError>{expected_error(101, 8056)});
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    EXPECT_EQ(dispatch(TSK_OVR_RST_ABORT), 1);
    EXPECT_TRUE(held(Catalog::current()->GetArrMsg()).empty());
}

TEST_F(CatalogObject, CharacterOverloadCopiesThePathWhenItFits) {
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    const std::string expected = folder() + "00000003.CAT";
    // Exactly the length of the path plus one for the NUL, the smallest size that is accepted.
    std::vector<char> temp(expected.size() + 1, 'z');
    EXPECT_EQ(dispatch_chars(TSK_OVR_RST_GETTEMP, "/$CAT$/x/00000003.CAT", temp.data(), temp.size()),
              1);
    EXPECT_EQ(std::string(temp.data()), expected);

    // One byte short: refused like a missing path, the buffer untouched.
    std::vector<char> small(expected.size(), 'z');
    EXPECT_EQ(dispatch_chars(TSK_OVR_RST_GETTEMP, "/$CAT$/x/00000003.CAT", small.data(),
                             small.size()),
              2);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](char c) { return c == 'z'; }));
}

TEST_F(CatalogObject, EndOfBackupAfterAnAbortDiffersBetweenTheOverloads) {
    ASSERT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
    ASSERT_EQ(dispatch(TSK_OVR_BCK_ABORT), 1);
    {
        // The block ends the capture before the next one is set up, so that each counts only the
        // messages of its own backup.
        qk::test::CapturedMessages captured;
        // The string overload reports the earlier abort as 101 at the end of the backup; the
        // character overload below answers 1 in the same situation.
        EXPECT_EQ(dispatch(TSK_OVR_BCK_END), 101);
        // The messages are shown and discarded, the object left uninitialised.
        EXPECT_EQ(captured.count(8056, "CAT ", 'E'), 1u);
        EXPECT_EQ(Catalog::current()->GetArrMsg().GetSize(), 0);
        EXPECT_EQ(Catalog::current()->state(), 0);
    }
    // Starting again replaces the object, so the second abort does not build on the first.
    ASSERT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
    ASSERT_EQ(dispatch(TSK_OVR_BCK_ABORT), 1);
    qk::test::CapturedMessages captured;
    // Only code 21 writes to this buffer, so one byte is enough here.
    char none[1] = {};
    EXPECT_EQ(dispatch_chars(TSK_OVR_BCK_END, nullptr, none, sizeof none), 1);
    EXPECT_EQ(captured.count(8056, "CAT ", 'E'), 1u);
    // Without the abort both answer 1.
    ASSERT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
    EXPECT_EQ(dispatch(TSK_OVR_BCK_END), 1);
}

TEST_F(CatalogObject, AnswersOfTheOtherCodesAndWithoutAnObject) {
    // No current object: every step answers 1 and nothing is made.
    for (int code : {1, 2, 4, 5, 21, 23, 25, 26, 40, 42, 43, 99}) {
        EXPECT_EQ(dispatch(code), 1) << code;
        EXPECT_EQ(Catalog::current(), nullptr) << code;
    }
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    EXPECT_EQ(dispatch(TSK_OVR_RST_NEEDREBOOT), 0);
    // This is a fixed answer that does not depend on the state of the object.
    EXPECT_EQ(dispatch(TSK_OVR_STREAM_ERROR), 104);
    for (int code : {1, 3, 6, 7, 22, 24, 27, 41, 44, 10, -3})
        EXPECT_EQ(dispatch(code), 1) << code;
    EXPECT_EQ(dispatch(TSK_OVR_RST_END), 1);
    EXPECT_EQ(dispatch(TSK_OVR_LOG_MSG), 1);
    EXPECT_EQ(dispatch(TSK_OVR_TASK_ENDED), 1);
    // The last step deleted the object, so a job that ends properly leaves nothing behind.
    EXPECT_EQ(Catalog::current(), nullptr);
}

TEST_F(CatalogObject, ANewJobReplacesTheCurrentObject) {
    ASSERT_EQ(dispatch(TSK_OVR_BCK_INIT), 1);
    // Gives the first object a failure and a message, so that the checks below would notice if
    // either were carried over.
    ASSERT_EQ(dispatch(TSK_OVR_BCK_ABORT), 1);
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    // The old object went with its failure and messages (the sanitizer sees a leak otherwise).
    ASSERT_NE(Catalog::current(), nullptr);
    EXPECT_FALSE(Catalog::current()->failed());
    EXPECT_EQ(Catalog::current()->GetArrMsg().GetSize(), 0);
}

// A logger that fails while a message is logged, so that a step fails with an exception
// that is no VI18NError.
class FailingLog : public qk::test::CapturedMessages {
public:
    // Logging a message is enough to trigger the exception, so any step that shows its messages
    // will fail while this logger is in place.
    int Log(std::string*, const I18NMessage::MessageSeverity) override {
        throw std::runtime_error("log failed");
    }
};

TEST_F(CatalogObject, ErrorsInsideAStepBecomeMessage4495OfTheObject) {
    ASSERT_EQ(dispatch(TSK_OVR_RST_BEGIN), 1);
    // Without a stored message, showing them would log nothing and the logger would have no chance
    // to throw.
    ASSERT_EQ(dispatch(TSK_OVR_BCK_ABORT), 1);  // something to show
    {
        FailingLog failing;
        // The exception does not reach the caller. The dispatcher catches it, stores it as a
        // message and answers 0.
        EXPECT_EQ(dispatch(TSK_OVR_LOG_MSG), 0);
    }
    // The message being shown stays, the error joins it.
    EXPECT_EQ(held(Catalog::current()->GetArrMsg()),
              (std::vector<RaisedError>{expected_error(101, 8056),
                                        expected_error(101, 4495, {"Dispatch"})}));
    {
        FailingLog failing;
        // This 101 comes from the handler, which gives it for the end of a backup, and not from
        // the normal return of the step.
        EXPECT_EQ(dispatch(TSK_OVR_BCK_END), 101);
    }
    EXPECT_EQ(Catalog::current()->GetArrMsg().GetSize(), 2);  // the equal 4495 is kept once

    // A request missing where the job folder is named: the internal error is recorded and
    // the object fails rather than redirecting restores to a relative path.
    EXPECT_EQ(Catalog::Dispatch(TSK_OVR_RST_BEGIN, static_cast<std::string*>(nullptr), nullptr,
                                nullptr, nullptr, nullptr),
              0);
    // The object is created before the request is looked at, so it exists, is marked as failed and
    // can hold the error.
    ASSERT_NE(Catalog::current(), nullptr);
    EXPECT_TRUE(Catalog::current()->failed());
    ASSERT_EQ(Catalog::current()->GetArrMsg().GetSize(), 1);
    EXPECT_EQ(describe(dynamic_cast<VError*>(Catalog::current()->GetArrMsg().GetAt(0))).id, 4457);
}

TEST_F(CatalogObject, ANameThatIsNoSpecialObjectIsACallerFault) {
    std::string plain = "/home/user/file";
    // The name is checked before anything else, even before asking whether there is an object.
    // None exists here, and the call still throws instead of answering 1.
    EXPECT_THROW(dispatch(TSK_OVR_BCK_PROCESS, &plain), qk::PreconditionError);
}

}  // namespace
