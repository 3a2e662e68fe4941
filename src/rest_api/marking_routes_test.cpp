// GET /Marking/<command> on an emulated FFD 1.2 drive: the processing result in its key order,
// the refusals, the handler's own 404 and the register lock.

#include "rest_api/marking_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "util/log_capture.hpp"

namespace rest_api::marking_routes::testing_marking {

using backend::marking::CheckResult;
using backend::marking::testing::Rig;
using util::log::LogCapture;

// Exercises get_marking for GET /Marking/<command> on an emulated drive, with get running each
// request to completion through Rig::run. make_request puts a code request on the session and
// chooses what getResult will report. It can give the request a check result, give it none, or
// keep the permit so the check counts as still running. The tests compare whole reply bodies and
// the one debug line getResult logs. They also fix the order of refusals, the bare 404 for every
// other name, sent without waiting for the lock, and getResult's wait while something else holds
// the lock.
http_server::Reply get(Rig& rig, std::string command) { return Rig::run(get_marking(std::move(command), rig.backend)); }

// Makes a code request current; `result`: the check ended with it (none: it ended without
// one); `running`: the check still runs (the returned permit holds it).
util::AsyncMutex::Guard make_request(Rig& rig, std::string uid, std::optional<CheckResult> result, bool running) {
  // begin_request yields the request's slot and its permit; the byte vector is passed as given.
  auto begun = rig.session().begin_request(std::move(uid), {0x30, 0x31});
  EXPECT_TRUE(begun.has_value());
  auto& [slot, permit] = *begun;
  slot->check_result = std::move(result);
  // The caller now owns the permit; while it lives the request reads as inProgress.
  if (running) return std::move(permit);
  // Unlocking ends the check; with no check_result it then reads noResponse.
  permit.unlock();
  return {};
}

TEST(MarkingGetResult, TheProcessingResultInItsKeyOrder) {
  CheckResult with_status;
  // These come back in the "done" row as checkMarkingCodeResult 15, requestProcessingCode 7 and
  // productStatus 2.
  with_status.result_byte = 0x0F;
  with_status.request_result = 0x03;
  with_status.processing_code = 7;
  with_status.product_status = 2;
  CheckResult plain;
  // With only result_byte set, productStatus stays null and requestProcessingCode is 0.
  plain.result_byte = 0x05;
  struct Case {
    std::string name;
    std::optional<CheckResult> result;
    bool running;
    std::string response;
  };
  const std::vector<Case> cases = {
      {"done",
       with_status,
       false,
       R"({"status":"done","uid":"u-1","result":true,"checkMarkingCodeResult":15,"productStatus":2,"requestProcessingCode":7})"},
      {"done without answer fields",
       plain,
       false,
       R"({"status":"done","uid":"u-1","result":false,"checkMarkingCodeResult":5,"productStatus":null,"requestProcessingCode":0})"},
      {"in progress",
       std::nullopt,
       true,
       R"({"status":"inProgress","uid":"u-1","result":false,"checkMarkingCodeResult":0,"productStatus":null,"requestProcessingCode":0})"},
      {"no response",
       std::nullopt,
       false,
       R"({"status":"noResponse","uid":"u-1","result":false,"checkMarkingCodeResult":0,"productStatus":null,"requestProcessingCode":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.open());
    // Kept until the end of the iteration, so a running check is still running when get is called.
    auto permit = make_request(rig, "u-1", c.result, c.running);
    // Opened after setup, so only getResult's own output is captured: a single reply line, with no
    // request line as POST has.
    LogCapture log(util::log::Level::debug);
    const auto reply = get(rig, "getResult");
    const std::string text = R"({"status":"ok","response":)" + c.response + "}";
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, text);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(log.texts("rest_api::marking_routes"), std::vector<std::string>{"GET /Marking/getResult -> " + text});
  }
}

TEST(MarkingGetResult, RefusalsComeAsEnvelopes) {
  Rig rig;
  // With no session open the session refusal comes first; with a session but no request, the
  // request refusal.
  EXPECT_EQ(get(rig, "getResult").body,
            R"({"status":"error","code":1,"reason":"Сессия регистрации КМ должна быть открыта."})");
  ASSERT_TRUE(rig.open());
  EXPECT_EQ(get(rig, "getResult").body, R"({"status":"error","code":1,"reason":"Запрос КМ не был выполнен."})");
  rig.backend.session->set_demo_mode(true);
  // Demo mode wins over the missing request.
  EXPECT_EQ(get(rig, "getResult").body, R"({"status":"error","code":1,"reason":"Операция не допустима в демо-режиме."})");
  rig.backend.session->set_demo_mode(false);
}

TEST(MarkingGetResult, OtherCommandsGetTheHandlersOwn404WithoutTheLock) {
  Rig rig;
  LogCapture log(util::log::Level::debug);
  auto held = Rig::run(rig.backend.lock_kkt());  // an answer that waited for it would never come
  for (const std::string command : {"", "getResult/", "GetResult", "check", "getResult?x=1"}) {
    const auto reply = get(rig, command);
    EXPECT_EQ(reply.status, 404u) << command;
    // No headers at all, not even a content type.
    EXPECT_TRUE(reply.headers.empty());
    EXPECT_TRUE(reply.body.empty());
  }
  // Unknown names leave no log line.
  EXPECT_TRUE(log.texts("rest_api::marking_routes").empty());
}

TEST(MarkingGetResult, WaitsForTheRegisterLock) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  // A finished request with no result, so the answer will be noResponse.
  make_request(rig, "u-2", std::nullopt, false);
  boost::asio::io_context io;
  std::optional<util::AsyncMutex::Guard> held;
  std::optional<http_server::Reply> reply;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { held = co_await rig.backend.lock_kkt(); },
                        boost::asio::detached);
  io.run();
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { reply = co_await get_marking("getResult", rig.backend); },
      boost::asio::detached);
  io.restart();
  // Bounded run: the GET stays blocked on the held lock.
  io.run_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(reply);
  held.reset();
  io.restart();
  io.run();
  ASSERT_TRUE(reply);
  // Once the lock is free, the waiting GET completes with the request's status.
  EXPECT_NE(reply->body.find(R"("status":"noResponse","uid":"u-2")"), std::string::npos) << reply->body;
  // The lock is free again.
  EXPECT_TRUE(rig.backend.kkt_lock->try_lock());
}

}  // namespace rest_api::marking_routes::testing_marking
