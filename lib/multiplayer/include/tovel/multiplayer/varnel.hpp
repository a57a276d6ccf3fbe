#pragma once
// The rooms library's C interface as the launcher binds it: records with their
// exact layout, result codes and state names, the conversion of texts in both
// directions, and one function per library call. Every call looks its function
// up by name anew; the free functions are called only after a result code 0.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/json.hpp"
#include "tovel/multiplayer/error.hpp"
#include "tovel/multiplayer/runtime_library.hpp"

namespace tovel::multiplayer {

// ---- records crossing the interface (64-bit C layout) -------------------------

struct VarnelNode {
  const char* text;
  std::uint32_t len;
};

struct VarnelConfig {
  const VarnelNode* public_nodes;
  std::uint32_t public_node_count;
  const char* data_dir;
  std::uint32_t data_dir_len;
  const char* motd;
  std::uint32_t motd_len;
};

struct VarnelStateRecord {
  std::uint64_t version;
  std::uint32_t state;
  const char* room_code;
  std::uint32_t room_code_len;
  const char* detail;
  std::uint32_t detail_len;
};

struct VarnelEventRecord {
  std::uint64_t sequence;
  std::uint32_t type;
  const char* payload;
  std::uint32_t payload_len;
};

struct VarnelPeerRecord {
  const char* hostname;
  std::uint32_t hostname_len;
  const char* ipv4;
  std::uint32_t ipv4_len;
  std::uint32_t unused;  // the library's layout keeps is_local on an 8-byte boundary
  std::uint32_t is_local;
  std::uint32_t nat;
};

struct VarnelTextRecord {
  const char* text;
  std::uint32_t len;
};

static_assert(sizeof(VarnelNode) == 16 && offsetof(VarnelNode, len) == 8);
static_assert(sizeof(VarnelConfig) == 48 && offsetof(VarnelConfig, public_node_count) == 8 &&
              offsetof(VarnelConfig, data_dir) == 16 && offsetof(VarnelConfig, data_dir_len) == 24 &&
              offsetof(VarnelConfig, motd) == 32 && offsetof(VarnelConfig, motd_len) == 40);
static_assert(sizeof(VarnelStateRecord) == 48 && offsetof(VarnelStateRecord, state) == 8 &&
              offsetof(VarnelStateRecord, room_code) == 16 && offsetof(VarnelStateRecord, room_code_len) == 24 &&
              offsetof(VarnelStateRecord, detail) == 32 && offsetof(VarnelStateRecord, detail_len) == 40);
static_assert(sizeof(VarnelEventRecord) == 32 && offsetof(VarnelEventRecord, type) == 8 &&
              offsetof(VarnelEventRecord, payload) == 16 && offsetof(VarnelEventRecord, payload_len) == 24);
static_assert(sizeof(VarnelPeerRecord) == 40 && offsetof(VarnelPeerRecord, hostname_len) == 8 &&
              offsetof(VarnelPeerRecord, ipv4) == 16 && offsetof(VarnelPeerRecord, ipv4_len) == 24 &&
              offsetof(VarnelPeerRecord, is_local) == 32 && offsetof(VarnelPeerRecord, nat) == 36);
static_assert(sizeof(VarnelTextRecord) == 16 && offsetof(VarnelTextRecord, len) == 8);

// ---- codes and names -------------------------------------------------------------

inline constexpr std::int32_t kVarnelInvalidArgument = -2;
inline constexpr std::int32_t kVarnelInternalError = -6;
inline constexpr std::int32_t kVarnelNoEvent = -8;
inline constexpr std::int32_t kVarnelShuttingDown = -9;

// "success", "invalid handle", ... "unknown error".
std::string_view varnel_code_text(std::int32_t code);
// "waiting" ... "exception"; "unknown" past the table.
std::string_view varnel_state_name(std::uint32_t state);

std::expected<void, Error> varnel_result(std::int32_t code);

// ---- texts -----------------------------------------------------------------------

// A copy with ill-formed UTF-8 replaced; null or empty gives "".
std::string read_varnel_text(const char* text, std::uint32_t len);
// The JSON value of `text`, null when it is not JSON.
core::OJson read_varnel_json(std::string_view text);
// A NUL-terminated copy; absent stays absent; a NUL inside is TovelVarnel -2.
std::expected<std::optional<std::string>, Error> to_varnel_c_string(const std::optional<std::string>& text);
// A NUL-terminated copy; absent and a text with a NUL inside give "".
std::string to_c_string_or_empty(const std::optional<std::string>& text);

// ---- the session -------------------------------------------------------------------

// One live session of the library. Calls that pass the handle run under a
// shared lock, so they may overlap one another; destroy() waits for them and
// afterwards they answer "shutting down" without reaching the library.
class VarnelSession {
 public:
  VarnelSession(std::shared_ptr<LoadedLibrary> library, void* handle) : library_(std::move(library)), handle_(handle) {}

  const LoadedLibrary& library() const { return *library_; }
  void* raw_handle() const { return handle_; }

  // Runs `call(handle)` unless the session was destroyed.
  template <class F>
  auto with_handle(F&& call) const -> decltype(call(static_cast<void*>(nullptr))) {
    std::shared_lock lock(mutex_);
    if (destroyed_) return std::unexpected(Error::varnel(kVarnelShuttingDown, "shutting down"));
    return call(handle_);
  }

  // Ends the session once (tovel_varnel_destroy); a missing function skips the call.
  void destroy();

 private:
  std::shared_ptr<LoadedLibrary> library_;
  void* handle_;
  mutable std::shared_mutex mutex_;
  bool destroyed_ = false;
};

struct SessionState {
  std::uint64_t version = 0;
  std::string state;
  std::string room_code;
  core::OJson detail;
};
void to_json(core::OJson& j, const SessionState& state);

struct PeerInfo {
  std::string hostname;
  std::string ipv4;
  bool is_local = false;
  std::uint32_t nat = 0;
};
void to_json(core::OJson& j, const PeerInfo& peer);

struct VarnelEvent {
  std::uint64_t sequence = 0;
  std::uint32_t type = 0;
  core::OJson payload;
};

// Loads the library, creates a session and configures it (no public nodes,
// `data_dir`, no message of the day).
std::expected<std::shared_ptr<VarnelSession>, Error> create_varnel_session(const LibraryDescriptor& library,
                                                                           const std::filesystem::path& data_dir);

std::expected<void, Error> varnel_configure(const VarnelSession& session, const std::vector<std::string>& public_nodes,
                                            const std::optional<std::filesystem::path>& data_dir,
                                            const std::optional<std::string>& motd);
std::expected<SessionState, Error> varnel_get_state(const VarnelSession& session);
// None when no event is pending.
std::expected<std::optional<VarnelEvent>, Error> varnel_poll_event(const VarnelSession& session);
std::expected<void, Error> varnel_create_room(const VarnelSession& session, const std::optional<std::string>& player,
                                              const std::optional<std::string>& room_code);
std::expected<void, Error> varnel_join_room(const VarnelSession& session, const std::string& room_code,
                                            const std::optional<std::string>& player);
std::expected<void, Error> varnel_reset_to_waiting(const VarnelSession& session);
std::expected<std::vector<PeerInfo>, Error> varnel_query_peers(const VarnelSession& session);
// The library's recent log lines; a text that is not a JSON list of texts gives none.
std::expected<std::vector<std::string>, Error> varnel_recent_logs(const VarnelSession& session, std::uint32_t limit);
// False also when the function is missing or the code holds a NUL.
bool varnel_room_code_is_valid(const VarnelSession& session, const std::string& room_code);
// "" also when the function is missing.
std::string varnel_version(const VarnelSession& session);

}  // namespace tovel::multiplayer
