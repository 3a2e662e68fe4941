#pragma once
// Small text helpers shared by the service and the add-in.

#include "misc_util/sensetive_info.hpp"
#include "misc_util/tcp_address.hpp"
