// The add-in end to end: the fake host program loads the built library and calls it as 1C does,
// over the v3 channel of the service running in-process on the emulator's register.
//
// The receipt of interface 3.4 is answered by the service once its row is in the dispatch table;
// until then the service answers "Неизвестная операция." and the receipt's checks are skipped with
// that reason (they run by themselves once the row exists).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "service_fixture/service_fixture.hpp"

namespace ormix_tessel_ext {
namespace {

using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;

// Runs the fake host program over `script` (one call a line, fields separated by tabs) with
// `data_home` as the add-in's data folder; its standard output.
std::string run_host(const std::filesystem::path& folder, const std::filesystem::path& data_home, std::string_view script) {
  const auto input = folder / "calls.txt";
  const auto output = folder / "answers.txt";
  service_fixture::write_file(input, script);
  const std::string command = "XDG_DATA_HOME='" + data_home.string() + "' '" FAKE_1C_HOST_PROGRAM "' '" ORMIX_TESSEL_EXT_SO
                              "' < '" + input.string() + "' > '" + output.string() + "'";
  (void)std::system(command.c_str());
  return service_fixture::read_file(output);
}

bool has_line(const std::string& answers, std::string_view part) { return answers.find(part) != std::string::npos; }

// The answer lines of every call of `method`, in order.
std::vector<std::string> lines_of(const std::string& answers, std::string_view method) {
  std::vector<std::string> lines;
  std::istringstream in(answers);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(std::string(method) + " ")) lines.push_back(line);
  return lines;
}

TEST(AddInEndToEnd, DriverRoadOverTheRunningService) {
  ScratchFolder folder("ormix_tessel_ext_e2e");
  const auto data_home = folder.path() / "xdg";
  const std::string package =
      R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxVariant="0" CustomerInfo="Иванов Пётр" CustomerINN="7707083893" />)"
      R"(<Positions><FiscalString Name="Товар" Quantity="1" PriceWithDiscount="1.5" AmountWithDiscount="1.5" VATRate="20" VATAmount="0.25" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)"
      R"(<Payments Cash="1.5" ElectronicPayment="0" PrePayment="0" PostPayment="0" Barter="0" /></CheckPackage>)";
  // A shop without VAT: its row at "none", no VAT amount.
  const std::string without_vat =
      R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxVariant="0" />)"
      R"(<Positions><FiscalString Name="Товар без НДС" Quantity="2" PriceWithDiscount="3.25" AmountWithDiscount="6.5" VATRate="none" MeasureOfQuantity="0" PaymentMethod="4" CalculationSubject="1" /></Positions>)"
      R"(<Payments Cash="6.5" ElectronicPayment="0" PrePayment="0" PostPayment="0" Barter="0" /></CheckPackage>)";
  {
    Options options;
    options.register_state = backend::fiscal::testing::with_drive_registration(backend::fiscal::testing::register_state(4, false));
    options.register_state->kkt.identification_version = "002";  // a register of interface 3.4
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();

    // The rows every interface shares are in today.
    auto context = service.context();
    ASSERT_TRUE(context);
    auto answers = run_host(folder.path(), data_home,
                            "SetParameter\ts:ofdPort\ts:7777\n"
                            "GetLineLength\ts:ORMIX_KKT_0\te\n"
                            "GetDescription\te\n");
    EXPECT_TRUE(has_line(answers, "SetParameter call=true result=true")) << answers;
    EXPECT_TRUE(has_line(answers, "GetDescription call=true result=true p0=<?xml")) << answers;

    answers = run_host(folder.path(), data_home,
                       "Open\te\n"
                       "GetLineLength\ts:$device\te\n"
                       "OpenShift\ts:$device\ts:<InputParameters><Parameters CashierName=\"Кассир\" /></InputParameters>\te\n"
                       "ProcessCheck\ts:$device\tb:false\ts:" + package + "\te\n"
                       "ProcessCheck\ts:$device\tb:false\ts:" + without_vat + "\te\n"
                       "CloseShift\ts:$device\ts:<InputParameters><Parameters CashierName=\"Кассир\" /></InputParameters>\te\n"
                       "GetLastError\te\n");
    EXPECT_TRUE(has_line(answers, "Open call=true result=true p0=")) << answers;
    // The number output the register's line length comes back in.
    const auto line_length = lines_of(answers, "GetLineLength");
    ASSERT_EQ(line_length.size(), 1u) << answers;
    EXPECT_TRUE(line_length[0].starts_with("GetLineLength call=true result=true p0=")) << line_length[0];
    EXPECT_TRUE(line_length[0].ends_with(" p1=32")) << line_length[0];
    EXPECT_TRUE(has_line(answers, "OpenShift call=true result=true")) << answers;
    EXPECT_TRUE(has_line(answers, "CloseShift call=true result=true")) << answers;
    const auto receipts = lines_of(answers, "ProcessCheck");
    ASSERT_EQ(receipts.size(), 2u) << answers;
    // Each registered: its output parameter (position 3) is the document's output, no error stored.
    for (const auto& receipt : receipts) {
      EXPECT_TRUE(receipt.starts_with("ProcessCheck call=true result=true ")) << receipt;
      EXPECT_NE(receipt.find(" p3=<?xml version=\"1.0\" encoding=\"utf-8\"?><DocumentOutputParameters><Parameters ShiftNumber="),
                std::string::npos)
          << receipt;
      EXPECT_EQ(receipt.find(" error="), std::string::npos) << receipt;
    }
    EXPECT_TRUE(has_line(answers, "<DocumentOutputParameters><Parameters ShiftNumber=")) << answers;
    EXPECT_TRUE(has_line(answers, " CheckNumber=\"")) << answers;
    EXPECT_TRUE(has_line(answers, "GetLastError call=true result=0\n")) << answers;
    const auto log = service_fixture::read_file(data_home / "ORMIX_KKT" / "1c_ext" / "logs" / "ormix_tessel_ext.log");
    EXPECT_EQ(log.find("Иванов"), std::string::npos);
    EXPECT_NE(log.find("****"), std::string::npos);

    // "$device" follows Open called by its Russian name too, in a host that has called no Open.
    answers = run_host(folder.path(), data_home,
                       "Подключить\te\n"
                       "ПолучитьШиринуСтроки\ts:$device\te\n"
                       "Отключить\ts:$device\n");
    const auto opened = lines_of(answers, "Подключить");
    ASSERT_EQ(opened.size(), 1u) << answers;
    const auto id = opened[0].substr(opened[0].find(" p0=") + 4);
    ASSERT_TRUE(opened[0].starts_with("Подключить call=true result=true p0=ORMIX_KKT_")) << answers;
    EXPECT_TRUE(has_line(answers, "ПолучитьШиринуСтроки call=true result=true p0=" + id + " p1=32\n")) << answers;
    EXPECT_TRUE(has_line(answers, "Отключить call=true result=true p0=" + id + "\n")) << answers;

    // Below debug: a call the service refused and an input the add-in refused leave no record, at
    // info as at error.
    const std::string levels[] = {"info", "error"};
    auto quiet_home = [&](const std::string& level) { return folder.path() / ("quiet-" + level); };
    auto quiet_log = [&](const std::string& level) {
      return service_fixture::read_file(quiet_home(level) / "ORMIX_KKT" / "1c_ext" / "logs" / "ormix_tessel_ext.log");
    };
    for (const auto& level : levels) {
      service_fixture::write_file(quiet_home(level) / "ORMIX_KKT" / "1c_ext" / "config.toml", "log_level = \"" + level + "\"\n");
      answers = run_host(folder.path(), quiet_home(level), "GetDataKKT\ts:ORMIX_KKT_99\te\nGetDataKKT\te\te\n");
      EXPECT_TRUE(has_line(answers, "GetDataKKT call=true result=false p0=ORMIX_KKT_99 error=Неизвестный идентификатор устройства. code=-1"))
          << answers;
      EXPECT_TRUE(has_line(answers, " code=2\n")) << answers;
      EXPECT_EQ(quiet_log(level), "") << level;
    }

    EXPECT_EQ(service.stop(), 0);
    answers = run_host(folder.path(), data_home, "DeviceTest\te\te\n");
    EXPECT_TRUE(has_line(answers, "DeviceTest call=true result=false p0=Нет связи с ККТ. Проверьте, что ККТ включена и настроена."))
        << answers;
    // A call that cannot reach the service is the one record at info, and none at error.
    for (const auto& level : levels) {
      answers = run_host(folder.path(), quiet_home(level), "GetDataKKT\ts:ORMIX_KKT_99\te\n");
      EXPECT_TRUE(has_line(answers, "error=Ошибка связи с основной частью драйвера ККТ. code=-1")) << answers;
    }
    const auto at_info = quiet_log("info");
    EXPECT_NE(at_info.find(" INFO [ormix_tessel_ext::client_3_4] Ошибка при открытии соединения с основной частью драйвера: "),
              std::string::npos)
        << at_info;
    EXPECT_EQ(std::count(at_info.begin(), at_info.end(), '\n'), 1) << at_info;
    EXPECT_EQ(quiet_log("error"), "");
  }
}

}  // namespace
}  // namespace ormix_tessel_ext
