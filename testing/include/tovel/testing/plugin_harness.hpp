#pragma once
// Calling a plugin's commands in a test the way the shell does, without a shell.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tovel/core/plugin.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::testing {

// An application handle that keeps the events sent to the page.
class RecordingApp : public core::AppHandle {
 public:
  void emit(std::string_view event, const core::OJson& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, core::OJson>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, core::OJson>> events_;
};

// A channel that keeps what it was sent.
class RecordingChannel : public core::Channel {
 public:
  explicit RecordingChannel(std::uint32_t id = 7) : core::Channel(id) {}
  void send(const core::OJson& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  std::vector<core::OJson> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<core::OJson> messages_;
};

// Runs one command of `plugin`; every channel argument gets `channel`.
inline core::CommandOutcome call_command(const core::Plugin& plugin, core::AppHandle& app, const std::string& command,
                                         core::Json args = core::Json::object(), core::ChannelPtr channel = nullptr) {
  const auto* fn = plugin.find(command);
  if (!fn) return std::unexpected(core::OJson("command not found"));
  core::ChannelFactory channels;
  if (channel) channels = [channel](std::uint32_t) { return channel; };
  auto members = core::JsonMembers::parse(args.dump());
  if (!members) return std::unexpected(core::OJson("the arguments must be a JSON object"));
  core::Invocation inv(app, command, std::move(*members), std::move(channels));
  return (*fn)(inv);
}

// The data location is computed once per process, so a test program that
// reaches it gets one temporary HOME for all its tests: register this once
// with ::testing::AddGlobalTestEnvironment.
class ProcessDataRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempDataRoot>();
    folder::data_location();
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TempDataRoot> root_;
};

}  // namespace tovel::testing
