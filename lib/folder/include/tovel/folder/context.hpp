#pragma once
// What a plugin takes from the process, handed to it once at registration: the
// data folder's layout and the outside hosts. The program builds one from this
// process; a test hands one with its temporary data root and loopback fakes.
// The longer jobs build their own environments from it (install, launch).
//
// The one HTTP client and the logger are not in it: they are the process's by
// design (one connection pool and one proxy choice; one log file and its
// rotation), and no test needs a second one.

#include <memory>

#include "tovel/core/endpoints.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::folder {

struct Context {
  DataLocation location;
  core::Endpoints endpoints;
};

// This process's: its data location (computed at the first call, which creates
// the per-run temporary folder) and its endpoint settings.
Context process_context();

// A plugin's command that reads the context: `fn(context, invocation)`, over the
// one copy the plugin keeps for all its commands.
template <class Fn>
auto with_context(std::shared_ptr<const Context> context, Fn fn) {
  return [context = std::move(context), fn](auto& invocation) { return fn(*context, invocation); };
}

}  // namespace tovel::folder
