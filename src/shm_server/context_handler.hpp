#pragma once
// The request handler every channel of the service hands to its shared-memory server: it holds a
// service context of its own (a clone) and serves each request through the channel's dispatcher.

#include <string>
#include <utility>

#include "api/service_context.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_service::shared_mem {

template <std::string (*Dispatch)(const ServiceContext& context, std::string request)>
class ContextHandler final : public tessel_shared_memory::RequestHandler {
 public:
  explicit ContextHandler(ServiceContext context) : context_(std::move(context)) {}
  tessel_shared_memory::Message handle(tessel_shared_memory::Message request) override {
    return Dispatch(context_, std::move(request));
  }

 private:
  ServiceContext context_;
};

}  // namespace tessel_service::shared_mem
