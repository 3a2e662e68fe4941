#pragma once
// Scanned product codes:
//
//   ScannedCode, CodeKind, MarkingFormat   a classified code (scanned_code.hpp)
//   parse_code, raw_code                   classification (classify.hpp)
//   LAYOUT_MAP, apply_layout_map           repair of scans typed under the Russian layout
//                                          (layout_map.hpp)

#include "marking/classify.hpp"
#include "marking/layout_map.hpp"
#include "marking/scanned_code.hpp"
