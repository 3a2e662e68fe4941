#include "shared_memory/mapping_steps.hpp"

#include "util/log.hpp"

namespace tessel_shared_memory {

namespace steps {

std::expected<platform::SharedMapping, Error> create_or_open(
    const std::function<std::expected<platform::MappingConfig, Error>()>& config, std::string_view target,
    CreateFailure failure) {
  auto made = config();
  if (!made) return std::unexpected(made.error());
  auto mapping = platform::SharedMapping::create(*made);
  if (!mapping && mapping.error().kind == platform::MappingError::Kind::AlreadyExists) {
    made = config();
    if (!made) return std::unexpected(made.error());
    mapping = platform::SharedMapping::open(*made);
    // Unlike a Windows mapping, a POSIX object outlives a server that was killed while making
    // it: one of ours (the owner check passed) that is not a usable channel is made anew, or the
    // channel would stay down for good.
    if (!mapping && mapping.error().kind == platform::MappingError::Kind::Mismatch) {
      util::log::get(target).debug("replacing a left-over mapping: {}", mapping.error().message);
      platform::SharedMapping::remove(made->name());
      mapping = platform::SharedMapping::create(*made);
    } else if (mapping) {
      // A Windows mapping outlives its server only while a client holds it; a POSIX one also
      // after that client gave up. A request signalled to the server that died must not run
      // now, when nobody waits for its reply: the new server starts with every signal clear.
      for (std::uint32_t event = 0; event < made->events(); ++event) mapping->reset(event);
    }
  }
  if (!mapping && failure == CreateFailure::Plain) return std::unexpected(Error{Error::Kind::Create, mapping.error().message});
  if (!mapping) {
    std::string text = "Cannot create shared memory: " + mapping.error().message;
    util::log::get(target).error("{}", text);
    return std::unexpected(Error{Error::Kind::Create, std::move(text)});
  }
  mapping->unlink_on_close();
  return std::move(*mapping);
}

std::expected<platform::SharedMapping::Guard, Error> lock(platform::SharedMapping& mapping, std::size_t index) {
  auto guard = mapping.lock(index);
  if (!guard) return std::unexpected(Error{Error::Kind::Lock, guard.error().message});
  if (guard->abandoned())
    return std::unexpected(Error{Error::Kind::Lock, "lock " + std::to_string(index) + " of " + mapping.system_name() +
                                                        " was left by a process that ended holding it"});
  return std::move(*guard);
}

std::expected<platform::SharedMapping::Guard, Error> lock_taking_over(platform::SharedMapping& mapping,
                                                                      std::size_t index, std::string_view target) {
  auto guard = mapping.lock(index);
  if (!guard) return std::unexpected(Error{Error::Kind::Lock, guard.error().message});
  if (guard->abandoned())
    util::log::get(target).debug("lock {} of {} taken over from a process that ended holding it", index,
                                 mapping.system_name());
  return std::move(*guard);
}

std::expected<void, Error> region_holds(const platform::SharedMapping& mapping, std::size_t index,
                                        std::uint32_t needed) {
  if (auto holds = mapping.region_holds(index, needed); !holds)
    return std::unexpected(Error{Error::Kind::Lock, holds.error().message});
  return {};
}

std::expected<platform::SharedMapping::Guard, Error> lock_region(platform::SharedMapping& mapping, std::size_t index,
                                                                 std::uint32_t needed) {
  if (auto holds = region_holds(mapping, index, needed); !holds) return std::unexpected(holds.error());
  return lock(mapping, index);
}

std::expected<void, Error> signal(platform::SharedMapping& mapping, std::size_t index) {
  if (auto set = mapping.set(index); !set) return std::unexpected(Error{Error::Kind::Signal, set.error().message});
  return {};
}

std::expected<void, Error> await(platform::SharedMapping& mapping, std::size_t index, std::chrono::milliseconds limit) {
  if (auto waited = mapping.wait(index, limit); !waited)
    return std::unexpected(Error{Error::Kind::Other, waited.error().message});
  return {};
}

}  // namespace steps

}  // namespace tessel_shared_memory
