#pragma once
// The print-template engine: a Jinja-style template language over nlohmann::json values.
// See registry.hpp for the language and the API.

#include "template_engine/error.hpp"
#include "template_engine/registry.hpp"
