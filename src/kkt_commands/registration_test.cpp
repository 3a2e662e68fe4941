/*
 * Checks that `Registration::map` keeps the document number and converts only the parts that are
 * present.
 */
#include "kkt_commands/registration.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kkt_commands {
namespace {

// Both optional parts set: the number is copied and the int and the register error are each passed
// through their converter.
TEST(Registration, CarriesTheNumberWhileDocumentAndErrorAreConverted) {
    Registration<int, KktCommandError> registration{42, 7, KktError{4}};
    EXPECT_TRUE(registration.has_follow_up_error());
    auto mapped = std::move(registration).map<std::string, std::string>(
        [](int document) { return std::to_string(document); }, [](KktCommandError error) { return error.text(); });
    EXPECT_EQ(mapped.document_number, 42u);
    EXPECT_EQ(mapped.document, "7");
    EXPECT_EQ(mapped.follow_up_error, "Ошибка ККТ (4)");

    // With neither part set, neither converter runs and the result holds the number alone.
    Registration<int, KktCommandError> bare{5, std::nullopt, std::nullopt};
    auto empty = std::move(bare).map<std::string, std::string>([](int) { return std::string("x"); },
                                                               [](KktCommandError) { return std::string("y"); });
    EXPECT_EQ(empty, (Registration<std::string, std::string>{5, std::nullopt, std::nullopt}));
    EXPECT_FALSE(empty.has_follow_up_error());
}

}  // namespace
}  // namespace kkt_commands
