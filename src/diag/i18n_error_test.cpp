// Tests of the error object's first form: what it holds and how it is thrown.
#include "diag/i18n_error.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(VI18NError, DefaultErrorHoldsNoMessage) {
    VI18NError error;
    EXPECT_FALSE(error.IsError());
    EXPECT_TRUE(error.IsEmpty());
}

TEST(VI18NError, HoldsModuleIdAndUpToThreeParameters) {
    VI18NError none(55, 4150);
    EXPECT_TRUE(none.IsError());
    EXPECT_FALSE(none.IsEmpty());
    EXPECT_EQ(none.Module(), 55);
    EXPECT_EQ(none.MessageId(), 4150);
    EXPECT_TRUE(none.Parameters().empty());

    VI18NError three(60, 8235, "2", "No such file", "extra");
    EXPECT_EQ(three.Parameters(), (std::vector<std::string>{"2", "No such file", "extra"}));
    VI18NError copy(three);
    EXPECT_EQ(copy.Parameters().size(), 3u);
    EXPECT_EQ(copy.MessageId(), 8235);

    EXPECT_TRUE(VI18NError(55, 0).IsEmpty());  // a message with id 0 is empty
    EXPECT_EQ(VI18NError(75, 4109, "13").Parameters().at(0), "13");
    EXPECT_EQ(VI18NError(1, 2, "a", "b").Parameters().size(), 2u);
}

TEST(VI18NError, IsThrownAsAPointerTheCatcherOwns) {
    try {
        throw new VI18NError(75, 4109, "113");
    } catch (VObject* raw) {  // a catch site for any error of the class layer
        std::unique_ptr<VObject> error(raw);
        auto* i18n = dynamic_cast<VI18NError*>(error.get());
        ASSERT_NE(i18n, nullptr);
        EXPECT_EQ(i18n->MessageId(), 4109);
    }
}

}  // namespace
