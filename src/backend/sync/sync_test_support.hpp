#pragma once
// For the synchronisation tests: the configuration's back-office addresses pointed at a fake
// back office (production under "lk/", demo under "demo/").

#include <string>

#include <toml++/toml.h>

#include "fake_backoffice/fake_backoffice.hpp"
#include "kkt_config/config_store.hpp"

namespace backend::testing {

inline bool point_backoffice_at(kkt_config::ConfigStore& config, const fake_backoffice::FakeBackoffice& fake) {
  auto mode = [](std::string lk, const char* ws) {
    return toml::table{{"lk", std::move(lk)}, {"api", "v1"}, {"ws", ws}};
  };
  toml::table section{{"prod", mode(fake.lk("lk"), "wss://127.0.0.1/ws/")},
                      {"demo", mode(fake.lk("demo"), "wss://127.0.0.1/demo/")}};
  return config.write_table("backoffice", std::move(section)).has_value();
}

}  // namespace backend::testing
