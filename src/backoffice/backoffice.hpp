#pragma once
// The back-office client, its error and the records of its answers.

#include "backoffice/answer.hpp"   // IWYU pragma: export
#include "backoffice/client.hpp"   // IWYU pragma: export
#include "backoffice/error.hpp"    // IWYU pragma: export
#include "backoffice/http.hpp"     // IWYU pragma: export
#include "backoffice/records.hpp"  // IWYU pragma: export
