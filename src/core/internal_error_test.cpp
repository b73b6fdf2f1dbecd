// Tests of the internal-consistency error: what it carries and the type it is thrown as.
#include "core/internal_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diag/i18n_error.h"

namespace {

TEST(InternalError, NamesTheCallingFileAndLineInItsOneTextParameter) {
    unsigned line = 0;
    try {
        line = __LINE__ + 1;
        throw_internal_error();
    } catch (VI18NError* raw) {  // thrown as the derived type
        const std::unique_ptr<VI18NError> error(raw);
        EXPECT_EQ(error->Module(), kInternalErrorModule);
        EXPECT_EQ(error->MessageId(), kInternalErrorMessage);
        EXPECT_EQ(error->GetMessage()->m_component, "NONE");
        const auto& parameters = error->GetMessage()->m_parameters;
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0].m_type, I18NMessage::ParamText);
        EXPECT_EQ(parameters[0].m_value,
                  "*** internal_error_test.cpp, line " + std::to_string(line) + " ***");
        return;
    }
    ADD_FAILURE() << "nothing thrown";
}

}  // namespace
