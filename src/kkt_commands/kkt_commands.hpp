#pragma once
// The register's command set: the shared command framework and errors, and the commands.
//
//   fs::service, fs::shift     the drive's status, validity, versions, shift; cancel, reset
//   fs::fs_docs                registering documents and reading them back (Registration)
//   fs::fs_archive             the drive's archive
//   fs::ofd, fs::marking       the exchanges with the fiscal data operator and the marking system
//   kkt                        the register: identity, clock, firmware, media, documents, printing
//   kkt::configs               the register's configuration parameters
//   kkt::get_common_info       the register's summary

#include "kkt_commands/command.hpp"          // IWYU pragma: export
#include "kkt_commands/error.hpp"            // IWYU pragma: export
#include "kkt_commands/fiscal_document.hpp"  // IWYU pragma: export
#include "kkt_commands/fs/fs_archive.hpp"    // IWYU pragma: export
#include "kkt_commands/fs/fs_docs.hpp"       // IWYU pragma: export
#include "kkt_commands/fs/marking.hpp"       // IWYU pragma: export
#include "kkt_commands/fs/ofd.hpp"           // IWYU pragma: export
#include "kkt_commands/fs/service.hpp"       // IWYU pragma: export
#include "kkt_commands/fs/shift.hpp"         // IWYU pragma: export
#include "kkt_commands/fs_answer_codes.hpp"  // IWYU pragma: export
#include "kkt_commands/kkt/common_info.hpp"  // IWYU pragma: export
#include "kkt_commands/kkt/configs.hpp"      // IWYU pragma: export
#include "kkt_commands/kkt/firmware.hpp"     // IWYU pragma: export
#include "kkt_commands/kkt/printing.hpp"     // IWYU pragma: export
#include "kkt_commands/kkt/read_document.hpp"  // IWYU pragma: export
#include "kkt_commands/kkt/register.hpp"     // IWYU pragma: export
#include "kkt_commands/print_command.hpp"    // IWYU pragma: export
#include "kkt_commands/registration.hpp"     // IWYU pragma: export
