#pragma once
// The update subsystem: the update state, the periodic check with the back office, the release
// download, the installer unpacking and the operations of the REST storage routes.

#include "backend/update/check.hpp"      // IWYU pragma: export
#include "backend/update/download.hpp"   // IWYU pragma: export
#include "backend/update/install.hpp"    // IWYU pragma: export
#include "backend/update/loop.hpp"       // IWYU pragma: export
#include "backend/update/options.hpp"    // IWYU pragma: export
#include "backend/update/paths.hpp"      // IWYU pragma: export
#include "backend/update/state.hpp"      // IWYU pragma: export
#include "backend/update/structures.hpp" // IWYU pragma: export
#include "backend/update/unpack.hpp"     // IWYU pragma: export
