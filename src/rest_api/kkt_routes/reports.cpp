// The report build commands of POST /Kkt: one report of either kind at a time; the command only
// tries the report lock, resets the progress record and starts the build detached, so the reply
// comes before the build has done any work.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <utility>

#include "backend/reports/archive/build.hpp"
#include "backend/reports/marking.hpp"
#include "backend/response.hpp"
#include "rest_api/kkt_routes/post_commands.hpp"

namespace rest_api::kkt_routes::post_commands {

namespace detail_reports {

constexpr std::string_view kAlreadyBuilding = "Отчёт уже строится.";

std::string plain_success() {
  return backend::response::reply_json(
      backend::response::Ok<backend::response::Empty>{std::nullopt, backend::response::Empty{}});
}

// The service's runtime, or the caller's executor when the service object names none.
boost::asio::awaitable<boost::asio::any_io_executor> task_executor(const backend::Backend& backend) {
  if (backend.executor) co_return backend.executor;
  co_return co_await boost::asio::this_coro::executor;
}

}  // namespace detail_reports

Body build_archive_report(backend::Backend backend, std::string path) {
  auto guard = backend.report_lock->try_lock();
  if (!guard) co_return backend::response::reply(backend::Error::business(detail_reports::kAlreadyBuilding));
  backend.archive_report->set(backend::reports::ArchiveReportState::starting());
  auto executor = co_await detail_reports::task_executor(backend);
  auto task = backend::reports::archive::build_report(backend, std::move(*guard), std::move(path));
  boost::asio::co_spawn(std::move(executor), std::move(task), boost::asio::detached);
  co_return detail_reports::plain_success();
}

Body build_marking_report(backend::Backend backend, std::string path) {
  auto guard = backend.report_lock->try_lock();
  if (!guard) co_return backend::response::reply(backend::Error::business(detail_reports::kAlreadyBuilding));
  backend.marking_report->set(backend::reports::ReportProgress::starting());
  auto executor = co_await detail_reports::task_executor(backend);
  auto task = backend::reports::marking::build_report(backend, std::move(*guard), std::move(path));
  boost::asio::co_spawn(std::move(executor), std::move(task), boost::asio::detached);
  co_return detail_reports::plain_success();
}

}  // namespace rest_api::kkt_routes::post_commands
