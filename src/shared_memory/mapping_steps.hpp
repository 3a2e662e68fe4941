#pragma once
// Private to the module: the mapping steps both transports share, each turning the platform
// helper's failure into the transport's error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/shared_mapping.hpp"
#include "shared_memory/error.hpp"

namespace tessel_shared_memory::steps {

// Creates the mapping from `config()`; when the name exists, builds the configuration again and
// opens it. A failure to create or open is Create with "Cannot create shared memory: " and the
// helper's text, logged at error level under `target`; a configuration failure is returned as
// `config()` gave it. An existing object of ours that is no usable channel (another layout, or
// left half made by a server that was killed) is removed and made anew; an opened one starts
// with every event clear (a request signalled to a server that died is not run). The mapping is removed
// when the returned object goes.
// The legacy channel reports the helper's text alone, without the prefix and the error line.
enum class CreateFailure { Prefixed, Plain };
std::expected<platform::SharedMapping, Error> create_or_open(
    const std::function<std::expected<platform::MappingConfig, Error>()>& config, std::string_view target,
    CreateFailure failure = CreateFailure::Prefixed);

// Lock `index`; a lock whose holder ended while holding it counts as one that cannot be taken
// (the caller's state would rest on half-written bytes).
std::expected<platform::SharedMapping::Guard, Error> lock(platform::SharedMapping& mapping, std::size_t index);

// Lock `index` taken over from a holder that ended is fine for the caller (it guards no bytes).
std::expected<platform::SharedMapping::Guard, Error> lock_taking_over(platform::SharedMapping& mapping,
                                                                      std::size_t index, std::string_view target);

// Region `index` holds at least `needed` bytes, else Lock with the helper's text.
std::expected<void, Error> region_holds(const platform::SharedMapping& mapping, std::size_t index, std::uint32_t needed);

// Region `index` holds at least `needed` bytes, then its lock: the two steps above in one, for a
// caller that reads or writes the region at once.
std::expected<platform::SharedMapping::Guard, Error> lock_region(platform::SharedMapping& mapping, std::size_t index,
                                                                 std::uint32_t needed);

// Sets event `index`, else Signal with the helper's text.
std::expected<void, Error> signal(platform::SharedMapping& mapping, std::size_t index);

// A client wait: Other with the helper's text when it fails or runs out.
std::expected<void, Error> await(platform::SharedMapping& mapping, std::size_t index, std::chrono::milliseconds limit);

}  // namespace tessel_shared_memory::steps
