// The non-fiscal documents' JSON form: what a text reads as and how it is written back, the
// document's cash amount, the header fields of print contexts, and the kept fuzz inputs.

#include "backend/not_fiscal/document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backend/not_fiscal/document_fuzz_check.hpp"
#include "util/test_support.hpp"

namespace backend::not_fiscal::document_test {

// What a text reads as, shown as the text written back, or as the failure.
struct Case {
  std::string_view input;
  std::string_view written;  // empty: the text must fail
  std::string_view failure = {};  // a part of the failure's description
};

const Case kCases[] = {
    // Round trips, byte for byte.
    {R"({"depositCash":{"amount":100}})", R"({"depositCash":{"amount":100}})"},
    {R"({"openShiftFixationCash":{"amount":null}})", R"({"openShiftFixationCash":{"amount":null}})"},
    {R"({"closeShiftFixationCash":{"amount":-250}})", R"({"closeShiftFixationCash":{"amount":-250}})"},
    {R"({"xReport":{}})", R"({"xReport":{}})"},
    {R"({"zReport":{"fiscalSumReport":null,"notFiscalSumReport":null}})",
     R"({"zReport":{"fiscalSumReport":null,"notFiscalSumReport":null}})"},
    {R"({"zReport":{"fiscalSumReport":{},"notFiscalSumReport":{}}})",
     R"({"zReport":{"fiscalSumReport":{},"notFiscalSumReport":{}}})"},
    {R"({"xReport":{"fiscalSumReport":{"receiptCount":2,"sellOper":{"receiptCount":1,"totalSum":100000},)"
     R"("sellReturnOper":{"receiptCount":1,"totalSum":30000},"receiptCorrection":{"receiptCorrectionCount":1,)"
     R"("sellCorrection":{"orderCorrectionCount":1,"totalSum":5},"buyCorrection":{}}},"notFiscalSumReport":)"
     R"({"depositCount":2,"depositAmount":3500,"encashmentCount":0,"proceeds":-70000,"cash":0}}})",
     R"({"xReport":{"fiscalSumReport":{"receiptCount":2,"sellOper":{"receiptCount":1,"totalSum":100000},)"
     R"("sellReturnOper":{"receiptCount":1,"totalSum":30000},"receiptCorrection":{"receiptCorrectionCount":1,)"
     R"("sellCorrection":{"orderCorrectionCount":1,"totalSum":5},"buyCorrection":{}}},"notFiscalSumReport":)"
     R"({"depositCount":2,"depositAmount":3500,"encashmentCount":0,"proceeds":-70000,"cash":0}}})"},
    // Absent fields: a fixation writes null, the X report leaves counters out, the Z report
    // writes null.
    {R"({"openShiftFixationCash":{}})", R"({"openShiftFixationCash":{"amount":null}})"},
    {R"({"xReport":{"fiscalSumReport":null,"notFiscalSumReport":null}})", R"({"xReport":{}})"},
    {R"({"zReport":{}})", R"({"zReport":{"fiscalSumReport":null,"notFiscalSumReport":null}})"},
    {R"({"zReport":{"notFiscalSumReport":{"cash":null,"proceeds":5}}})",
     R"({"zReport":{"fiscalSumReport":null,"notFiscalSumReport":{"proceeds":5}}})"},
    // Counters in their array form.
    {R"({"xReport":{"notFiscalSumReport":[1,2,3,4,5,6,-7,null]}})",
     R"({"xReport":{"notFiscalSumReport":{"depositCount":1,"depositAmount":2,"withdrawalCount":3,)"
     R"("withdrawalAmount":4,"encashmentCount":5,"encashmentAmount":6,"proceeds":-7}}})"},
    // The header is written in its own order, before the body, whatever order it was read in.
    {R"({"depositCash":{"shiftNumber":3,"code":-4,"amount":1}})",
     R"({"depositCash":{"code":-4,"shiftNumber":3,"amount":1}})"},
    {R"({"correctionCash":{"comment":"c","reason":"r","amount":7,"shiftNumber":12,"operatorInn":"770000000001",)"
     R"("operator":"Иванова \"А\"","userInn":"7700000000","user":"ООО Ромашка","kktRegId":"0000000001012345",)"
     R"("fiscalDriveNumber":"9999078900001234","dateTime":"2024-03-01T10:00:00","version":1,"code":-1}})",
     R"({"correctionCash":{"code":-1,"version":1,"dateTime":"2024-03-01T10:00:00","fiscalDriveNumber":)"
     R"("9999078900001234","kktRegId":"0000000001012345","user":"ООО Ромашка","userInn":"7700000000",)"
     R"("operator":"Иванова \"А\"","operatorInn":"770000000001","shiftNumber":12,)"
     R"("amount":7,"reason":"r","comment":"c"}})"},
    {R"({"xReport":{"dateTime":"t","code":-7,"fiscalSumReport":{}}})",
     R"({"xReport":{"code":-7,"dateTime":"t","fiscalSumReport":{}}})"},
    // Null stands for an absent optional field.
    {R"({"depositCash":{"amount":5,"code":null,"reason":null,"comment":null,"user":null}})",
     R"({"depositCash":{"amount":5}})"},
    // Limits of the integer fields.
    {R"({"depositCash":{"amount":18446744073709551615}})", R"({"depositCash":{"amount":18446744073709551615}})"},
    {R"({"depositCash":{"amount":0,"code":-2147483648,"version":4294967295,"shiftNumber":0}})",
     R"({"depositCash":{"code":-2147483648,"version":4294967295,"shiftNumber":0,"amount":0}})"},
    {R"({"depositCash":{"amount":0,"code":2147483647}})", R"({"depositCash":{"code":2147483647,"amount":0}})"},
    {R"({"closeShiftFixationCash":{"amount":-9223372036854775808}})",
     R"({"closeShiftFixationCash":{"amount":-9223372036854775808}})"},
    {R"({"openShiftFixationCash":{"amount":9223372036854775807}})",
     R"({"openShiftFixationCash":{"amount":9223372036854775807}})"},
    // Other members are skipped whatever their value, also when repeated or holding repeats.
    {R"({"depositCash":{"amount":5,"extra":[1,{"a":1}],"x":{"y":null},"Amount":"no"}})",
     R"({"depositCash":{"amount":5}})"},
    {R"({"depositCash":{"amount":5,"extra":1,"extra":2}})", R"({"depositCash":{"amount":5}})"},
    {R"({"depositCash":{"amount":5,"extra":{"a":1,"a":2}}})", R"({"depositCash":{"amount":5}})"},
    {R"({"depositCash":{"amount":5,"fiscalSumReport":{"a":1,"a":1},"notFiscalSumReport":7}})",
     R"({"depositCash":{"amount":5}})"},
    {R"({"openShiftFixationCash":{"reason":5,"comment":[],"fiscalSumReport":"x"}})",
     R"({"openShiftFixationCash":{"amount":null}})"},
    {R"({"xReport":{"amount":"x","reason":1}})", R"({"xReport":{}})"},
    // White space around the value.
    {" \t\n\r{ \"encashment\" :\n{ \"amount\" : 10 } }\r\n\t ", R"({"encashment":{"amount":10}})"},

    // The cash kinds' amount: a whole number within unsigned 64 bits, required.
    {R"({"depositCash":{}})", "", "missing field `amount`"},
    {R"({"withdrawalCash":{"reason":"r"}})", "", "missing field `amount`"},
    {R"({"depositCash":{"amount":-1}})", "", "expected u64"},
    {R"({"depositCash":{"amount":1.5}})", "", "expected u64"},
    {R"({"depositCash":{"amount":1.0}})", "", "expected u64"},
    {R"({"depositCash":{"amount":1e2}})", "", "expected u64"},
    {R"({"depositCash":{"amount":null}})", "", "expected u64"},
    {R"({"depositCash":{"amount":"5"}})", "", "expected u64"},
    {R"({"depositCash":{"amount":true}})", "", "expected u64"},
    {R"({"encashment":{"amount":18446744073709551616}})", "", "expected u64"},
    // The fixations' amount: a whole number within signed 64 bits, or null.
    {R"({"openShiftFixationCash":{"amount":9223372036854775808}})", "", "expected i64"},
    {R"({"closeShiftFixationCash":{"amount":-9223372036854775809}})", "", "expected i64"},
    {R"({"closeShiftFixationCash":{"amount":2.5}})", "", "expected i64"},
    {R"({"closeShiftFixationCash":{"amount":"1"}})", "", "expected i64"},
    {R"({"closeShiftFixationCash":{"amount":false}})", "", "expected i64"},
    // Texts.
    {R"({"depositCash":{"amount":1,"reason":5}})", "", "expected a string"},
    {R"({"depositCash":{"amount":1,"comment":{}}})", "", "expected a string"},
    {R"({"depositCash":{"amount":1,"operator":["a"]}})", "", "expected a string"},
    {R"({"xReport":{"dateTime":0}})", "", "expected a string"},
    // Header integers.
    {R"({"depositCash":{"amount":1,"code":"-4"}})", "", "expected i32"},
    {R"({"depositCash":{"amount":1,"code":2147483648}})", "", "expected i32"},
    {R"({"depositCash":{"amount":1,"code":-2147483649}})", "", "expected i32"},
    {R"({"depositCash":{"amount":1,"code":-4.0}})", "", "expected i32"},
    {R"({"depositCash":{"amount":1,"code":true}})", "", "expected i32"},
    {R"({"depositCash":{"amount":1,"version":-1}})", "", "expected u32"},
    {R"({"depositCash":{"amount":1,"version":4294967296}})", "", "expected u32"},
    {R"({"depositCash":{"amount":1,"shiftNumber":"3"}})", "", "expected u32"},
    {R"({"depositCash":{"amount":1,"shiftNumber":1.5}})", "", "expected u32"},
    // Counters as their readers take them.
    {R"({"xReport":{"notFiscalSumReport":{"depositCount":-1}}})", "", "expected u32"},
    {R"({"xReport":{"fiscalSumReport":{"sellOper":{"cashSum":-1}}}})", "", "expected u64"},
    {R"({"xReport":{"fiscalSumReport":5}})", "", "expected struct FiscalDriveSumReport"},
    {R"({"zReport":{"notFiscalSumReport":"x"}})", "", "expected struct NotFiscalSumReport"},
    {R"({"zReport":{"notFiscalSumReport":[1,2]}})", "", "invalid length 2"},

    // A key of the body given twice: the kind's own keys and the header keys, null or not.
    {R"({"depositCash":{"amount":5,"amount":6}})", "", "key `amount` given twice"},
    {R"({"depositCash":{"amount":5,"code":-4,"code":-4}})", "", "key `code` given twice"},
    {R"({"depositCash":{"amount":5,"code":null,"code":-4}})", "", "key `code` given twice"},
    {R"({"depositCash":{"amount":5,"reason":null,"reason":null}})", "", "key `reason` given twice"},
    {R"({"openShiftFixationCash":{"amount":null,"amount":1}})", "", "key `amount` given twice"},
    {R"({"xReport":{"shiftNumber":1,"shiftNumber":1}})", "", "key `shiftNumber` given twice"},
    {R"({"zReport":{"fiscalSumReport":null,"fiscalSumReport":null}})", "", "key `fiscalSumReport` given twice"},
    // Any key given twice inside a report's counters, down to the innermost records.
    {R"({"xReport":{"notFiscalSumReport":{"cash":1,"cash":1}}})", "", "inside `notFiscalSumReport`"},
    {R"({"xReport":{"notFiscalSumReport":{"other":1,"other":1}}})", "", "inside `notFiscalSumReport`"},
    {R"({"zReport":{"fiscalSumReport":{"sellOper":{"totalSum":1,"totalSum":1}}}})", "", "inside `fiscalSumReport`"},
    {R"({"zReport":{"fiscalSumReport":{"receiptCorrection":{"buyCorrection":{"cashSum":1,"cashSum":2}}}}})", "",
     "inside `fiscalSumReport`"},
    {R"({"zReport":{"fiscalSumReport":{"sellOper":[{"a":1,"a":1}]}}})", "", "inside `fiscalSumReport`"},

    // The top level: one object with exactly one member, nothing after it.
    {R"({"depositCash":{"amount":1},"comment":null})", "", "a second member at the top level"},
    {R"({"depositCash":{"amount":1},"depositCash":{"amount":1}})", "", "a second member at the top level"},
    {R"({"xReport":{},"zReport":{}})", "", "a second member at the top level"},
    {R"({"encashment":{"amount":10}}x)", "", "parse error"},
    {R"({"encashment":{"amount":10}} {})", "", "parse error"},
    {R"({"encashment":{"amount":10}})" "\f", "", "parse error"},
    {R"({"encashment":{"amount":10})", "", "parse error"},
    {"", "", "parse error"},
    {R"("depositCash")", "", "invalid type: string"},
    {R"("xReport")", "", "invalid type: string"},
    {R"(["depositCash",{"amount":1}])", "", "invalid type: sequence"},
    {"null", "", "invalid type: null"},
    {"5", "", "invalid type: integer"},
    {"{}", "", "expected one of"},
    // The body is an object.
    {R"({"depositCash":[100]})", "", "depositCash: invalid type: sequence, expected an object"},
    {R"({"xReport":null})", "", "xReport: invalid type: null, expected an object"},
    {R"({"zReport":"x"})", "", "zReport: invalid type: string, expected an object"},
    // Kind names are matched exactly.
    {R"({"DepositCash":{"amount":1}})", "", "unknown kind"},
    {R"({"x":{}})", "", "unknown kind"},
    {R"({"z":{}})", "", "unknown kind"},
};

TEST(NotFiscalDocumentJson, ReadsAndWritesBackOrFails) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto read = NotFiscalDocument::from_json(c.input);
    if (c.written.empty()) {
      ASSERT_FALSE(read.has_value()) << read->to_json();
      EXPECT_NE(read.error().find(c.failure), std::string::npos) << read.error();
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->to_json(), c.written);
      // What was written reads back as the same document.
      const auto again = NotFiscalDocument::from_json(c.written);
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(*again, *read);
    }
  }
}

TEST(NotFiscalDocumentJson, AnUnknownKindListsTheEightNamesInKindOrder) {
  const auto read = NotFiscalDocument::from_json(R"({"yReport":{}})");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(),
            "unknown kind of non-fiscal document, expected one of `correctionCash`, `openShiftFixationCash`, "
            "`closeShiftFixationCash`, `depositCash`, `withdrawalCash`, `encashment`, `xReport`, `zReport`");
  // The client's name stays out of the description, which goes to logs.
  EXPECT_EQ(read.error().find("yReport"), std::string::npos);
}

TEST(NotFiscalDocumentJson, EachKindHasItsIndexNameAndCode) {
  const std::string_view bodies[] = {
      R"({"correctionCash":{"amount":1}})", R"({"openShiftFixationCash":{}})",
      R"({"closeShiftFixationCash":{}})",   R"({"depositCash":{"amount":1}})",
      R"({"withdrawalCash":{"amount":1}})", R"({"encashment":{"amount":1}})",
      R"({"xReport":{}})",                  R"({"zReport":{}})",
  };
  const std::int32_t codes[] = {kCorrectionCashCode, kOpenShiftFixationCashCode, kCloseShiftFixationCashCode,
                                kDepositCashCode,    kWithdrawalCashCode,        kEncashmentCode,
                                kXReportCode,        kZReportCode};
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    SCOPED_TRACE(bodies[i]);
    const auto read = NotFiscalDocument::from_json(bodies[i]);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->index(), i);
    EXPECT_EQ(read->name(), kKindNames[i]);
    EXPECT_EQ(codes[i], -static_cast<std::int32_t>(i + 1));
  }
}

TEST(NotFiscalDocumentJson, AmountIsTheCashOfTheDocument) {
  const struct {
    std::string_view text;
    std::int64_t amount;
  } cases[] = {
      {R"({"depositCash":{"amount":100}})", 100},
      {R"({"withdrawalCash":{"amount":250}})", 250},
      {R"({"encashment":{"amount":9223372036854775807}})", INT64_MAX},
      // The same 64 bits: the largest unsigned amount is -1.
      {R"({"depositCash":{"amount":18446744073709551615}})", -1},
      {R"({"correctionCash":{"amount":9223372036854775808}})", INT64_MIN},
      {R"({"openShiftFixationCash":{}})", 0},
      {R"({"openShiftFixationCash":{"amount":-40}})", -40},
      {R"({"closeShiftFixationCash":{"amount":1000}})", 1000},
      {R"({"xReport":{"notFiscalSumReport":{"cash":500}}})", 0},
      {R"({"zReport":{"notFiscalSumReport":{"cash":500}}})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = NotFiscalDocument::from_json(c.text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->amount(), c.amount);
  }
}

TEST(NotFiscalDocumentJson, WritingAppendsToTheBuffer) {
  NotFiscalDocument document{DepositCash{}};
  document.header().code = kDepositCashCode;
  std::get<DepositCash>(document.kind).amount = 300;
  std::string out = "data=";
  document.to_json(out);
  EXPECT_EQ(out, R"(data={"depositCash":{"code":-4,"amount":300}})");
  EXPECT_EQ(document.to_json(), R"({"depositCash":{"code":-4,"amount":300}})");
  // Texts carry JSON's escapes; Cyrillic is written as it is.
  std::get<DepositCash>(document.kind).comment = "строка\n\"в\\кавычках\"\t\x01";
  EXPECT_EQ(document.to_json(),
            R"({"depositCash":{"code":-4,"amount":300,"comment":"строка\n\"в\\кавычках\"\t\u0001"}})");
}

TEST(NotFiscalHeaderFields, WriteFieldsInsertsThePresentFieldsOnly) {
  const NotFiscalHeader full{.code = -7,
                             .version = 1,
                             .date_time = "2024-03-01T10:00:00",
                             .fiscal_drive_number = "9999078900001234",
                             .kkt_reg_id = "0000000001012345",
                             .user = "ООО Ромашка",
                             .user_inn = "7700000000",
                             .operator_name = "Иванова А.",
                             .operator_inn = "770000000001",
                             .shift_number = 4294967295u};
  nlohmann::json context = {{"amount", 5}};
  full.write_fields(context);
  EXPECT_EQ(context.dump(),
            R"({"amount":5,"code":-7,"dateTime":"2024-03-01T10:00:00","fiscalDriveNumber":"9999078900001234",)"
            R"("kktRegId":"0000000001012345","operator":"Иванова А.","operatorInn":"770000000001",)"
            R"("shiftNumber":4294967295,"user":"ООО Ромашка","userInn":"7700000000","version":1})");
  EXPECT_TRUE(context["code"].is_number_integer());
  EXPECT_TRUE(context["version"].is_number_unsigned());
  EXPECT_TRUE(context["shiftNumber"].is_number_unsigned());

  nlohmann::json partial = nlohmann::json::object();
  NotFiscalHeader{.code = -4, .operator_name = "Кассир"}.write_fields(partial);
  EXPECT_EQ(partial.dump(), R"({"code":-4,"operator":"Кассир"})");

  nlohmann::json empty = nlohmann::json::object();
  NotFiscalHeader{}.write_fields(empty);
  EXPECT_EQ(empty.dump(), "{}");
}

TEST(NotFiscalDocumentJson, KeptFuzzInputsKeepEveryPromise) {
  util::testing::for_each_kept_input("src/backend/not_fiscal/fuzz_corpus/not_fiscal_document",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::not_fiscal_document_one(input.data(), input.size());
                                     });
}

}  // namespace backend::not_fiscal::document_test
