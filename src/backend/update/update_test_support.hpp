#pragma once
// For the update tests: a service object over a real database whose configuration points its
// back office at a fake one over HTTPS on loopback (a CA made for the test), a front-end package
// in its resources folder, and options that keep every bound of the exchanges in seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "backend/sync/sync_test_support.hpp"
#include "backend/test_support.hpp"
#include "backend/update/codec.hpp"
#include "backend/update/options.hpp"
#include "backend/update/state.hpp"
#include "backend/update/structures.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "fake_backoffice/release_archive.hpp"
#include "fake_backoffice/update_routes.hpp"
#include "util/md5.hpp"

namespace backend::update {

inline void PrintTo(const UpdateStateRelease& r, std::ostream* out) {
  *out << "{" << r.id << ", " << r.md5 << ", " << r.version << ", " << r.release_note << ", " << r.critical << ", "
       << r.remind_later << "}";
}

}  // namespace backend::update

namespace backend::update::testing {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline UpdateCheckResponseRelease release(std::string id, std::string md5, std::string version,
                                          std::string critical = "false") {
  std::string note = "Заметки к " + version;
  return {std::move(id), std::move(md5), std::move(version), std::move(note), std::move(critical)};
}

// The release archive the tests offer: one installer script.
inline std::string installer_archive(std::string_view script = "#!/bin/sh\nexit 0\n") {
  return fake_backoffice::archives::zip({{"up2.exe", std::string(script)}});
}

class UpdateFixture {
 public:
  UpdateFixture() : fake(&pki) {
    EXPECT_TRUE(backend::testing::point_backoffice_at(*tb.backend.config, fake));
    write_file(resources() / "app.asar", "front-end package");
    write_file(program(), "the running program");
    options.client = backoffice::ClientOptions{.timeout = std::chrono::seconds(10), .ca_file = pki.ca_file()};
    options.nonce = [] { return 4817265u; };
    options.clock = [] { return std::int64_t{1700000000}; };
    options.program = program();
    options.period = std::chrono::milliseconds(50);
  }

  std::filesystem::path resources() const { return tb.backend.config->defaults_dir(); }
  std::filesystem::path data() const { return tb.backend.config->data_dir(); }
  std::filesystem::path program() const { return tb.kkt.dir.path() / "tessel-service"; }
  std::filesystem::path releases() const { return data() / "updates" / "releases"; }

  // The stored state's text, or nothing before the first save.
  std::optional<std::string> stored_state() {
    auto rows = tb.rows("SELECT value FROM setting WHERE key = 'storage_update_state' AND cashbox_id IS NULL");
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }
  void store_state(const UpdateState& state) {
    auto saved = backend::testing::TestBackend::run(save_state(tb.backend, state));
    ASSERT_TRUE(saved.has_value());
  }
  UpdateState load() { return backend::testing::TestBackend::run(load_state(tb.backend)); }

  // The update check requests the fake has seen.
  std::vector<fake_backoffice::RecordedRequest> checks() const { return requests_to(fake_backoffice::update_check_path()); }
  std::vector<fake_backoffice::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<fake_backoffice::RecordedRequest> out;
    for (auto& request : fake.requests()) {
      if (request.path == path) out.push_back(std::move(request));
    }
    return out;
  }

  backend::testing::TestBackend tb;
  fake_backoffice::TestPki pki;
  fake_backoffice::FakeBackoffice fake;
  UpdateOptions options;
};

}  // namespace backend::update::testing
