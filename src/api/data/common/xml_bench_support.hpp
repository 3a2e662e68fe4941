#pragma once

// The two baselines the check-package benchmarks measure against: pugixml's own parse of the
// package text, and the strict reader handing its events to a visitor that does nothing.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "api/data/common/xml_reader.hpp"

namespace tessel_service::api::data::common::bench {

inline void pugixml_parse(benchmark::State& state, const std::string& xml) {
  for (auto _ : state) {
    pugi::xml_document document;
    auto result = document.load_buffer(xml.data(), xml.size());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xml.size()));
}

inline void strict_reader_only(benchmark::State& state, const std::string& xml) {
  struct Nothing final : XmlVisitor {
    void start_element(std::string_view, XmlAttributes) override {}
  };
  for (auto _ : state) {
    Nothing nothing;
    auto read = read_xml(xml, nothing);
    benchmark::DoNotOptimize(read);
  }
}

}  // namespace tessel_service::api::data::common::bench
