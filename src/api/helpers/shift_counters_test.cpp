// The shift counters 1C gets with a shift closing, counted from a real database file.

#include "api/helpers/shift_counters.hpp"

#include <gtest/gtest.h>

#include "backend/test_support.hpp"

namespace tessel_service::api::helpers {
namespace {

using backend::testing::TestBackend;
using data::common::OperationCounters;
using data::common::OutputParametersRecord;

// Cash box 1 with drive 1 (current) and drive 2, cash box 2 with drive 3.
constexpr const char* kBoxes = R"sql(
  INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 0), (2, 'B', 0);
  INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1), (2, 1, 'FN0', 0),
                                                                    (3, 2, 'FN2', 1);
)sql";

// Every test starts from the two cash boxes and three drives inserted, with nothing connected yet.
struct Counters : ::testing::Test {
  TestBackend tb;

  void SetUp() override { tb.exec(kBoxes); }
  // Connects to cash box 1 with drive 1, the box and current drive whose documents the counts
  // should cover.
  void connect() { tb.backend.session->connect({1, 1}); }
  // A document row: cash box, drive, shift, code, operation type, correction type, total.
  void add(int box, int drive, int shift, int code, std::optional<int> op, std::optional<int> correction,
           std::int64_t total) {
    // An absent operation or correction type is written as SQL NULL.
    const auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("NULL"); };
    // The other columns get fixed filler (coworker 1, data '{}', date 't', timestamp 0), and
    // amount_cash repeats the total.
    tb.exec("INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,"
            " shift_number, operation_type_id, correction_type_id, amount_total, amount_cash) VALUES (" +
            std::to_string(box) + "," + std::to_string(drive) + ",1,'{}'," + std::to_string(code) + ",'t',0," +
            std::to_string(shift) + "," + opt(op) + "," + opt(correction) + "," + std::to_string(total) + "," +
            std::to_string(total) + ")");
  }
  // Runs the coroutine to the end and returns either the filled record or the error it gave.
  ApiResult<OutputParametersRecord> count(std::uint32_t shift) {
    OutputParametersRecord record;
    auto done = TestBackend::run(shift_counters(tb.backend, record, shift));
    if (!done) return std::unexpected(done.error());
    return record;
  }
};

OperationCounters group(std::uint32_t checks, double total, std::uint32_t corrections = 0, double correction_total = 0) {
  return {checks, total, corrections, correction_total};
}

// A shift with no documents still gives four present groups of zeros, and shift_number stays unset
// because only counters are written.
TEST_F(Counters, AShiftWithoutDocumentsGivesFourZeroGroups) {
  connect();
  const auto record = count(5);
  ASSERT_TRUE(record) << record.error();
  for (const auto& g : record->counters) EXPECT_EQ(g, group(0, 0));
  EXPECT_EQ(record->shift_number, std::nullopt) << "nothing else is touched";
}

TEST_F(Counters, CountsReceiptsAndCorrectionsOfTheShiftByOperationType) {
  connect();
  add(1, 1, 7, 3, 1, std::nullopt, 10050);
  add(1, 1, 7, 4, 1, std::nullopt, 10050);
  add(1, 1, 7, 3, 2, std::nullopt, 100);
  add(1, 1, 7, 3, 3, std::nullopt, 1999);
  add(1, 1, 7, 31, 1, 0, 500);  // self-made correction
  add(1, 1, 7, 41, 1, 1, 700);  // ordered correction
  // Not counted: another shift, drive or cash box; non-fiscal documents of the shift.
  add(1, 1, 6, 3, 1, std::nullopt, 1);
  add(1, 2, 7, 3, 1, std::nullopt, 1);
  add(2, 3, 7, 3, 1, std::nullopt, 1);
  // Negative codes count nowhere, although each carries an amount of 1000 kopecks.
  for (int code : {-1, -2, -3, -4, -5, -6, -7, -8}) add(1, 1, 7, code, std::nullopt, std::nullopt, 1000);

  const auto record = count(7);
  ASSERT_TRUE(record) << record.error();
  // Group 0 holds codes 3 and 4 with type 1, which gives 2 checks and 20100 kopecks, or 201. The
  // corrections are 31 (self-made, 500) and 41 (ordered, 700), which gives 2 corrections and 1200
  // kopecks, or 12.
  EXPECT_EQ(record->counters[0], group(2, 201, 2, 12));
  EXPECT_EQ(record->counters[1], group(1, 1));
  // The single 1999-kopeck receipt of type 3 gives 1999 × 0.01, which is not exactly 19.99.
  EXPECT_EQ(record->counters[2], group(1, 19.990000000000002));
  EXPECT_EQ(record->counters[3], group(0, 0));
  EXPECT_NE(record->counters[2]->total_checks_amount, 19.99) << "kopecks × 0.01, not / 100";
}

// No connect() call here, so the session has no current cash box.
TEST_F(Counters, WithoutACashBoxTheGroupsStayUntouched) {
  OutputParametersRecord record;
  record.counters[1] = group(9, 9);
  const auto done = TestBackend::run(shift_counters(tb.backend, record, 7));
  ASSERT_FALSE(done);
  // The refusal carries reply code 1 and the session's message.
  EXPECT_EQ(done.error().reply_code(), 1u);
  EXPECT_EQ(done.error().text(), "Требуется подключение к кассе.");
  // Group 0 stays absent and group 1 keeps its 9/9, which shows the record was not touched.
  EXPECT_EQ(record.counters[0], std::nullopt);
  EXPECT_EQ(record.counters[1], group(9, 9));
}

}  // namespace
}  // namespace tessel_service::api::helpers
