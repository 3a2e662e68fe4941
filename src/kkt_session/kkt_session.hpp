#pragma once
// The register link: requests and answers, the link session, its errors and the frame codec.

#include "kkt_session/disclosure.hpp"    // IWYU pragma: export
#include "kkt_session/frame_codec.hpp"   // IWYU pragma: export
#include "kkt_session/frame_format.hpp"  // IWYU pragma: export
#include "kkt_session/request.hpp"       // IWYU pragma: export
#include "kkt_session/session.hpp"       // IWYU pragma: export
#include "kkt_session/session_error.hpp" // IWYU pragma: export
