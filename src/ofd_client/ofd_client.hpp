#pragma once
// The operator's container codec and the TCP client for the fiscal data operator, the marking
// system and the marking-key server.

#include "ofd_client/client.hpp"
#include "ofd_client/codec.hpp"
#include "ofd_client/container_format.hpp"
#include "ofd_client/error.hpp"
