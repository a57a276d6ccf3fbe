#pragma once
// The command core every plugin is written against.
//
// A plugin is a name, a table of commands and optional set-up and run-event
// hooks. A command receives an `Invocation` (its named arguments, its channels,
// the application) and answers with a JSON result or an error: an error record
// object for errors of the program, a plain string for the shell's own errors.
// Commands run on worker threads; they may block (long tasks do, until they end).
//
// This header names JSON values only through tovel/core/json_fwd.hpp, so the
// many headers that declare a plugin or hand a channel around do not bring in
// the whole JSON layer. The bodies that read arguments or write answers
// (Invocation::arg, with_args and state, answer, reject) stand in
// tovel/core/command_body.hpp, which the files that define commands include.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tovel/core/json_fwd.hpp"
#include "tovel/core/json_members.hpp"

namespace tovel::core {

// Either a JSON result or the error value handed to the page.
using CommandOutcome = std::expected<OJson, OJson>;

// A per-call progress channel: messages reach the page in the order they were sent.
class Channel {
 public:
  explicit Channel(std::uint32_t id) : id_(id) {}
  virtual ~Channel() = default;
  std::uint32_t id() const { return id_; }
  virtual void send(const OJson& message) = 0;

 private:
  std::uint32_t id_;
};
using ChannelPtr = std::shared_ptr<Channel>;

enum class RunEvent { Ready, ExitRequested, Exit };

// The running application as plugins see it: managed state and events.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event to every page (and bridge client).
  virtual void emit(std::string_view event, const OJson& payload) = 0;

  // Registers state of type T unless a state of that type is already there.
  template <class T, class... A>
  void manage(A&&... args) {
    std::lock_guard lock(state_mutex_);
    auto key = std::type_index(typeid(T));
    if (!states_.contains(key)) states_.emplace(key, std::make_shared<T>(std::forward<A>(args)...));
  }

  // The state of type T, or null when it was never registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Makes the channel object for an argument `{"__channel__": id}`.
using ChannelFactory = std::function<ChannelPtr(std::uint32_t id)>;

// One call of one command.
class Invocation {
 public:
  Invocation(AppHandle& app, std::string command, JsonMembers args, ChannelFactory channels)
      : app_(app), command_(std::move(command)), args_(std::move(args)), channels_(std::move(channels)) {}

  AppHandle& app() const { return app_; }
  const std::string& command() const { return command_; }
  const JsonMembers& args() const { return args_; }

  // Argument `key` (camelCase) read as T straight from the text it came in. A
  // std::optional<T> argument may be missing; anything else missing or of
  // another type answers the shell's "invalid args" text. A type that judges
  // its own values (`refusal()`, as core::PlainName does) answers its refusal.
  template <class T>
  std::expected<T, OJson> arg(std::string_view key) const;

  // Reads the arguments named by `keys` as the types A..., then answers with
  // `body(values...)`; the first argument that is missing or of the wrong type
  // answers the shell's argument error instead.
  template <class... A, class Body, class... K>
  requires(sizeof...(A) == sizeof...(K)) CommandOutcome with_args(Body&& body, K... keys)
  const;

  // A channel argument.
  std::expected<ChannelPtr, OJson> channel(std::string_view key) const;

  // The plugin state of type T; `field` names it in the shell's error text.
  template <class T>
  std::expected<std::shared_ptr<T>, OJson> state(std::string_view field) const;

  OJson invalid_args(std::string_view key, std::string_view reason) const;
  // The argument error for a required key that is missing.
  OJson missing_arg(std::string_view key) const;
  OJson state_not_managed(std::string_view field) const;

 private:
  AppHandle& app_;
  std::string command_;
  JsonMembers args_;
  ChannelFactory channels_;
};

using CommandFn = std::function<CommandOutcome(Invocation&)>;

struct Plugin {
  std::string name;
  std::vector<std::pair<std::string, CommandFn>> commands;
  std::function<void(AppHandle&)> setup;               // registers the plugin's state
  std::function<void(AppHandle&, RunEvent)> on_event;  // sees every run event

  const CommandFn* find(std::string_view command) const;
};

}  // namespace tovel::core
