#pragma once
// Fiscal documents and their JSON form: the FFD 1.05 records (ffd2/), the request parser, the
// writer, and the counters as template values.

#include "docs_parser/ffd2/counters.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd2/reports.hpp"
#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/not_fiscal_sum_report.hpp"
#include "docs_parser/parse.hpp"
#include "docs_parser/parser_error.hpp"
#include "docs_parser/read_error.hpp"
