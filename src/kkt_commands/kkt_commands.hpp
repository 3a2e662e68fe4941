#pragma once
// The register's command set: the shared command framework and errors.

#include "kkt_commands/command.hpp"          // IWYU pragma: export
#include "kkt_commands/error.hpp"            // IWYU pragma: export
#include "kkt_commands/fs_answer_codes.hpp"  // IWYU pragma: export
