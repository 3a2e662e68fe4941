// The FFD 1.2 document write route: the register lock around the whole request, the reply text.

#include "rest_api/storage_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "util/log_capture.hpp"

namespace rest_api::storage_routes::testing_routes {

using namespace backend::fiscal::testing;
using util::log::LogCapture;

// Runs write_document_v4 to completion through TestBackend::run and returns its reply text.
std::string write_v4(FiscalBackend& tb, std::string body, bool print) {
  return TestBackend::run(write_document_v4(tb.backend, std::move(body), print));
}

// Both print modes run, each on a fresh FiscalBackend. The extra body fields add one item with no
// good and the reference R-7, which shows up as good_id NULL and in reference_number.
TEST(StorageRoutesWriteDocumentV4, AnswersTheRegisteredDocumentAsStored) {
  for (const bool print : {false, true}) {
    SCOPED_TRACE(print ? "documentWriteAndPrint4" : "documentWrite4");
    FiscalBackend tb(register_state(4, true));
    const auto reply = write_v4(tb, body_of(d4::Document(receipt4(1, 150)), R"("items":[null],"rrn":"R-7")"), print);
    EXPECT_EQ(reply, ok_reply(tb.stored_data()));
    EXPECT_EQ(tb.rows("SELECT fiscal_document_number, ffd, reference_number, amount_cash FROM document"),
              std::vector<std::string>{"11|4|R-7|150"});
    EXPECT_EQ(tb.rows("SELECT good_id, good_name FROM document_item"), std::vector<std::string>{"NULL|Tea"});
    EXPECT_EQ(tb.printed_anything(), print);
    // The register's cash equals the receipt's 150.
    EXPECT_EQ(tb.cash(), 150);
  }
}

// A separate coroutine takes the register lock first. The write with the unreadable body "{" must
// then still be waiting after the poll, so even a bad body waits for the lock.
TEST(StorageRoutesWriteDocumentV4, AnUnreadableBodyWaitsForTheRegisterLock) {
  FiscalBackend tb(register_state(4, true));
  boost::asio::io_context io;
  std::optional<util::AsyncMutex::Guard> held;
  std::optional<std::string> reply;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { held = co_await tb.backend.lock_kkt(); },
                        boost::asio::detached);
  // poll() runs the first coroutine until it holds the guard.
  io.poll();
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { reply = co_await write_document_v4(tb.backend, "{", false); },
      boost::asio::detached);
  io.poll();
  EXPECT_FALSE(reply);
  held.reset();
  // poll() leaves the context stopped once it runs out of ready work, so restart() is needed
  // before run() can finish the waiting write.
  io.restart();
  io.run();
  EXPECT_EQ(reply, error_reply(20, "Ошибка десериализации"));
}

// Of two writes at once the second one's body is read only after the first one's reply is written.
TEST(StorageRoutesWriteDocumentV4, TheSecondWriteWaitsForTheFirstOnesReply) {
  FiscalBackend tb(register_state(4, true));
  LogCapture log(util::log::Level::debug);
  boost::asio::io_context io;
  std::optional<std::string> first, second;
  bool second_read_early = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        first = co_await write_document_v4(tb.backend, body_of(d4::Document(receipt4(1, 150))), false);
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { second = co_await write_document_v4(tb.backend, "[]", false); },
      boost::asio::detached);
  // The second body is unreadable: reading it leaves the reader's reason in the debug log.
  const auto second_read = [&] { return !log.lines("debug [backend::fiscal]").empty(); };
  // run_one() runs one handler at a time. After each step the loop checks whether the second
  // body's debug line appeared while the first reply was still empty.
  while (io.run_one() > 0) {
    if (!first && second_read()) second_read_early = true;
  }
  EXPECT_FALSE(second_read_early);
  EXPECT_EQ(first, ok_reply(tb.stored_data()));
  EXPECT_EQ(second, error_reply(20, "Ошибка десериализации"));
  // Confirms that the second body was read at all, so the early-read check above is not passed
  // trivially.
  EXPECT_TRUE(second_read());
}

}  // namespace rest_api::storage_routes::testing_routes
