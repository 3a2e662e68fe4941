/*
 * Pins the exact text of a ValidationError, its debug form and the Russian message forms, so any
 * change to joining, escaping or wording shows up here.
 */
#include "validation/validation_error.hpp"

#include <gtest/gtest.h>

namespace validation {
namespace {

TEST(ToValidationError, EmptyListIsNoError) {
  Messages messages;
  EXPECT_FALSE(to_validation_error(std::move(messages)).has_value());
}

TEST(ToValidationError, JoinsMessagesWithOneSpaceAndConsumesTheList) {
  Messages messages = {"Первое сообщение.", "Второе"};
  const auto error = to_validation_error(std::move(messages));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->count, 2u);
  EXPECT_EQ(error->details, "Первое сообщение. Второе");
  // The call consumed the list: it is left empty rather than holding the moved messages.
  EXPECT_TRUE(messages.empty());

  Messages one = {"x"};
  // A single message is used as it is, with no separator added.
  EXPECT_EQ(to_validation_error(std::move(one)), (ValidationError{1, "x"}));
}

TEST(ValidationErrorDebug, NamesTheTypeAndQuotesTheDetails) {
  // Each quote and backslash gets one backslash in front, and the whole details are wrapped in
  // quotes.
  EXPECT_EQ(debug_string(ValidationError{2, "a \"b\" c\\d"}),
            "ValidationError { count: 2, details: \"a \\\"b\\\" c\\\\d\" }");
}

TEST(MessageForms, RequiredRangeAndPositive) {
  Messages m;
  add_required(m, "Кассир");
  add_enum_range(m, "Признак расчета", 1, 4);
  add_positive(m, "Предмет расчёта 2.Количество");
  // Of these three range checks only the present, out-of-range 2 adds a message; 1 lies inside and
  // nullopt is skipped.
  check_enum_range(m, "Тип", std::optional<std::uint32_t>{2}, 0, 1);
  check_enum_range(m, "Тип", std::optional<std::uint32_t>{1}, 0, 1);
  check_enum_range(m, "Тип", std::nullopt, 0, 1);
  EXPECT_EQ(m, (Messages{
                   "Отсутствует обязательное поле 'Кассир'.",
                   "Значение поля 'Признак расчета' должно быть в диапазоне от 1 до 4.",
                   "Значение поля 'Предмет расчёта 2.Количество' должно быть положительным.",
                   "Значение поля 'Тип' должно быть в диапазоне от 0 до 1.",
               }));
}

}  // namespace
}  // namespace validation
