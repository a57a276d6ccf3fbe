/*
 * Wraps the C interface of the rooms library in C++ types and std::expected errors. Each wrapper
 * looks up its function by name in the session's loaded library, turns the arguments into C
 * strings and maps the returned code to an Error. Calls that work on a session pass through
 * with_handle, while logs, version and the room code check need no handle. Records filled by the
 * library are copied into owned values and then handed back to the library's own free function. A
 * session is created, configured once and then shared by the other calls.
 */
#include "tovel/multiplayer/varnel.hpp"

#include <array>
#include <cstring>

#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::multiplayer {

// Pairs each key with its field in one place. A new field of SessionState has to be added here as
// well, or code that walks the record this way will not see it.
template <core::RecordOf<SessionState> C, class V>
void for_each_field(C& c, V&& v) {
  v("version", c.version);
  v("state", c.state);
  v("room_code", c.room_code);
  v("detail", c.detail);
}

template <core::RecordOf<PeerInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("hostname", c.hostname);
  v("ipv4", c.ipv4);
  v("is_local", c.is_local);
  v("nat", c.nat);
}

TOVEL_LOCAL_RECORD(SessionState, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(PeerInfo, core::MissingKeys::Refused)

namespace {

using CreateFn = void*();
using DestroyFn = void(void*);
using VersionFn = const char*();
using ConfigureFn = std::int32_t(void*, const VarnelConfig*);
using GetStateFn = std::int32_t(void*, VarnelStateRecord*);
using FreeStateFn = void(VarnelStateRecord*);
using PollEventFn = std::int32_t(void*, VarnelEventRecord*);
using FreeEventFn = void(VarnelEventRecord*);
using QueryPeersFn = std::int32_t(void*, VarnelPeerRecord**, std::uint32_t*);
using FreePeersFn = void(VarnelPeerRecord*, std::uint32_t);
using RecentLogsFn = std::int32_t(std::uint32_t, VarnelTextRecord*);
using FreeStringFn = void(VarnelTextRecord*);
using RoomCodeIsValidFn = std::uint8_t(const char*);
using CreateRoomFn = std::int32_t(void*, const char*, const char*);
using JoinRoomFn = std::int32_t(void*, const char*, const char*);
using ResetFn = std::int32_t(void*);

// The position in the array is the state number the library reports, so the order must not change:
// 0 is "waiting", 3 is "host-ok" and 7 is "exception".
constexpr std::array<std::string_view, 8> kStateNames = {"waiting",  "host-scanning",    "host-starting",
                                                         "host-ok",  "guest-connecting", "guest-starting",
                                                         "guest-ok", "exception"};

// The pointer borrows the string's buffer, so the optional must stay alive and unchanged until the
// native call returns.
const char* c_str_or_null(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

}  // namespace

// Covers 0 and the codes from -1 to -9. Any other number still gets a text, so a code this table
// does not know can be reported.
std::string_view varnel_code_text(std::int32_t code) {
  switch (code) {
    case 0:
      return "success";
    case -1:
      return "invalid handle";
    case -2:
      return "invalid argument";
    case -3:
      return "bad state";
    case -4:
      return "invalid room code";
    case -5:
      return "already active";
    case -6:
      return "internal error";
    case -7:
      return "out of memory";
    case -8:
      return "no event";
    case -9:
      return "shutting down";
    default:
      return "unknown error";
  }
}

// The bound check keeps an unlisted number from reading past the array: with eight names, 7 gives
// "exception" and 8 gives "unknown".
std::string_view varnel_state_name(std::uint32_t state) {
  return state < kStateNames.size() ? kStateNames[state] : "unknown";
}

// Only 0 counts as success. Callers for which another code is a normal answer, such as the event
// read, must test for it before calling this.
std::expected<void, Error> varnel_result(std::int32_t code) {
  if (code == 0) return {};
  return std::unexpected(Error::varnel(code, std::string(varnel_code_text(code))));
}

// The length is counted in bytes and no terminator is expected. A null pointer or a zero length
// gives an empty string, and the result is an owned copy that outlives the library's buffer.
std::string read_varnel_text(const char* text, std::uint32_t len) {
  if (!text || len == 0) return {};
  return core::utf8_lossy(std::string_view(text, len));
}

// The text is parsed twice: the first pass only decides whether it is acceptable, the second
// builds the value that is returned. Text that fails either pass, the empty string included,
// becomes JSON null instead of an error.
core::OJson read_varnel_json(std::string_view text) {
  // The strict reader bounds the nesting depth of text the program does not trust.
  if (!core::parse_json<core::Json>(text)) return nullptr;
  auto value = core::OJson::parse(text, nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

// Absent text stays absent and is later passed as a null pointer. Text with a NUL inside is
// refused, because C would stop reading there: "AB", NUL, "CD" would arrive as "AB".
std::expected<std::optional<std::string>, Error> to_varnel_c_string(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  if (text->find('\0') != std::string::npos) {
    return std::unexpected(Error::varnel(kVarnelInvalidArgument, "invalid UTF-8 string"));
  }
  return text;
}

// The lenient counterpart of to_varnel_c_string, for optional settings: absent text and text with
// a NUL inside both become an empty string, so the configuration goes on without them.
std::string to_c_string_or_empty(const std::optional<std::string>& text) {
  if (!text || text->find('\0') != std::string::npos) return {};
  return *text;
}

// The flag is set under the exclusive lock, so repeated or concurrent calls reach the native
// destroy at most once. That matters because both the shutdown and a caller that lost the creation
// race call it.
void VarnelSession::destroy() {
  std::unique_lock lock(mutex_);
  if (destroyed_) return;
  destroyed_ = true;
  auto fn = library_->function<DestroyFn>("tovel_varnel_destroy");
  if (fn) (*fn)(handle_);
}

TOVEL_RECORD_JSON_WRITER(SessionState)
TOVEL_RECORD_JSON_WRITER(PeerInfo)

std::expected<std::shared_ptr<VarnelSession>, Error> create_varnel_session(const LibraryDescriptor& library,
                                                                           const std::filesystem::path& data_dir) {
  auto loaded = LoadedLibrary::load(library);
  TOVEL_TRY(loaded);
  auto create = (*loaded)->function<CreateFn>("tovel_varnel_create");
  TOVEL_TRY(create);
  void* handle = (*create)();
  if (!handle)
    return std::unexpected(Error::varnel(kVarnelInternalError, "tovel_varnel_create returned a null handle"));
  // The session takes over the library together with the handle. The library must stay loaded as
  // long as the session can call into it, since unloading would leave its function pointers
  // dangling.
  auto session = std::make_shared<VarnelSession>(std::move(*loaded), handle);
  // A session that cannot be configured is not handed out. Its handle is destroyed first, and the
  // caller gets the configuration error.
  if (auto configured = varnel_configure(*session, {}, data_dir, std::nullopt); !configured) {
    session->destroy();
    return std::unexpected(configured.error());
  }
  return session;
}

// Nodes with a NUL inside are left out one by one, so a single bad entry does not fail the whole
// call. A data folder or message that is absent or has a NUL is sent as an empty string with
// length 0.
std::expected<void, Error> varnel_configure(const VarnelSession& session, const std::vector<std::string>& public_nodes,
                                            const std::optional<std::filesystem::path>& data_dir,
                                            const std::optional<std::string>& motd) {
  auto fn = session.library().function<ConfigureFn>("tovel_varnel_configure");
  TOVEL_TRY(fn);
  std::vector<std::string> texts;
  for (const auto& node : public_nodes) {
    if (node.find('\0') == std::string::npos) texts.push_back(node);
  }
  std::vector<VarnelNode> nodes;
  // The nodes point into the strings in texts, so this loop runs only after texts is complete.
  // Adding a string later could move the others and leave these pointers dangling, above all for
  // short strings stored inside the string object.
  for (const auto& t : texts) nodes.push_back({t.c_str(), static_cast<std::uint32_t>(t.size())});
  std::string dir = data_dir ? to_c_string_or_empty(core::utf8_lossy(data_dir->native())) : std::string();
  std::string message = to_c_string_or_empty(motd);
  // The config only borrows: texts, nodes, dir and message must all live until the native call
  // returns. Lengths are in bytes without the terminator.
  VarnelConfig config{nodes.empty() ? nullptr : nodes.data(),
                      static_cast<std::uint32_t>(nodes.size()),
                      dir.c_str(),
                      static_cast<std::uint32_t>(dir.size()),
                      message.c_str(),
                      static_cast<std::uint32_t>(message.size())};
  return session.with_handle([&](void* h) { return varnel_result((*fn)(h, &config)); });
}

// Both functions are looked up before the state is requested. If the free function were found
// missing only afterwards, the filled record could not be given back.
std::expected<SessionState, Error> varnel_get_state(const VarnelSession& session) {
  auto get = session.library().function<GetStateFn>("tovel_varnel_get_state");
  TOVEL_TRY(get);
  auto free_state = session.library().function<FreeStateFn>("tovel_varnel_free_state");
  TOVEL_TRY(free_state);
  return session.with_handle([&](void* h) -> std::expected<SessionState, Error> {
    VarnelStateRecord record{};
    if (auto r = varnel_result((*get)(h, &record)); !r) return std::unexpected(r.error());
    SessionState s;
    // The fields are copied out before the record is freed, since its text pointers belong to the
    // library. Detail that is not acceptable JSON becomes null and does not fail the read.
    s.version = record.version;
    s.state = varnel_state_name(record.state);
    s.room_code = read_varnel_text(record.room_code, record.room_code_len);
    s.detail = read_varnel_json(read_varnel_text(record.detail, record.detail_len));
    (*free_state)(&record);
    return s;
  });
}

std::expected<std::optional<VarnelEvent>, Error> varnel_poll_event(const VarnelSession& session) {
  auto poll = session.library().function<PollEventFn>("tovel_varnel_poll_event");
  TOVEL_TRY(poll);
  auto free_event = session.library().function<FreeEventFn>("tovel_varnel_free_event");
  TOVEL_TRY(free_event);
  return session.with_handle([&](void* h) -> std::expected<std::optional<VarnelEvent>, Error> {
    VarnelEventRecord record{};
    std::int32_t code = (*poll)(h, &record);
    // An empty queue is a normal answer, so it is returned as an empty optional before
    // varnel_result could turn the code into an error. The caller thus tells three cases apart: an
    // error, no event, and an event.
    if (code == kVarnelNoEvent) return std::nullopt;
    if (auto r = varnel_result(code); !r) return std::unexpected(r.error());
    // Text and JSON are copied into the event first; after the free call the record's payload
    // pointer must not be used.
    VarnelEvent e{record.sequence, record.type, read_varnel_json(read_varnel_text(record.payload, record.payload_len))};
    (*free_event)(&record);
    return e;
  });
}

// An absent player or room code reaches the library as a null pointer, while an empty string is
// passed as an empty string. name and code are locals that keep the buffers alive during the call.
std::expected<void, Error> varnel_create_room(const VarnelSession& session, const std::optional<std::string>& player,
                                              const std::optional<std::string>& room_code) {
  auto fn = session.library().function<CreateRoomFn>("tovel_varnel_create_room");
  TOVEL_TRY(fn);
  auto name = to_varnel_c_string(player);
  TOVEL_TRY(name);
  auto code = to_varnel_c_string(room_code);
  TOVEL_TRY(code);
  return session.with_handle(
      [&](void* h) { return varnel_result((*fn)(h, c_str_or_null(*name), c_str_or_null(*code))); });
}

// The native function takes the room code first and the player second, the reverse of
// varnel_create_room. Both are plain const char*, so the compiler would not notice a swap.
std::expected<void, Error> varnel_join_room(const VarnelSession& session, const std::string& room_code,
                                            const std::optional<std::string>& player) {
  auto fn = session.library().function<JoinRoomFn>("tovel_varnel_join_room");
  TOVEL_TRY(fn);
  // The room code is a required argument, so the optional made from it always holds a value and
  // the library never gets null for it.
  auto code = to_varnel_c_string(room_code);
  TOVEL_TRY(code);
  auto name = to_varnel_c_string(player);
  TOVEL_TRY(name);
  return session.with_handle(
      [&](void* h) { return varnel_result((*fn)(h, c_str_or_null(*code), c_str_or_null(*name))); });
}

std::expected<void, Error> varnel_reset_to_waiting(const VarnelSession& session) {
  auto fn = session.library().function<ResetFn>("tovel_varnel_reset_to_waiting");
  TOVEL_TRY(fn);
  return session.with_handle([&](void* h) { return varnel_result((*fn)(h)); });
}

// The library allocates the array and reports its length. The entries are copied into owned
// strings, and the array is then given back with the same count it came with, also when the list
// is empty.
std::expected<std::vector<PeerInfo>, Error> varnel_query_peers(const VarnelSession& session) {
  auto query = session.library().function<QueryPeersFn>("tovel_varnel_query_peers");
  TOVEL_TRY(query);
  auto free_peers = session.library().function<FreePeersFn>("tovel_varnel_free_peers");
  TOVEL_TRY(free_peers);
  return session.with_handle([&](void* h) -> std::expected<std::vector<PeerInfo>, Error> {
    VarnelPeerRecord* array = nullptr;
    std::uint32_t count = 0;
    if (auto r = varnel_result((*query)(h, &array, &count)); !r) return std::unexpected(r.error());
    std::vector<PeerInfo> peers;
    // A count without an array is an empty list, never a read through null.
    for (std::uint32_t i = 0; array && i < count; ++i) {
      const auto& p = array[i];
      peers.push_back(
          {read_varnel_text(p.hostname, p.hostname_len), read_varnel_text(p.ipv4, p.ipv4_len), p.is_local != 0, p.nat});
    }
    (*free_peers)(array, count);
    return peers;
  });
}

// The log call takes no session handle, so it does not pass through with_handle; the session only
// provides the loaded library. The text is expected to be a JSON array of strings, and anything
// else gives an empty list, not an error.
std::expected<std::vector<std::string>, Error> varnel_recent_logs(const VarnelSession& session, std::uint32_t limit) {
  auto fn = session.library().function<RecentLogsFn>("tovel_varnel_recent_logs");
  TOVEL_TRY(fn);
  auto free_string = session.library().function<FreeStringFn>("tovel_varnel_free_string");
  TOVEL_TRY(free_string);
  VarnelTextRecord record{};
  if (auto r = varnel_result((*fn)(limit, &record)); !r) return std::unexpected(r.error());
  std::string text = read_varnel_text(record.text, record.len);
  (*free_string)(&record);
  auto lines = core::parse_json<std::vector<std::string>>(text);
  return lines ? std::move(*lines) : std::vector<std::string>{};
}

// A code with a NUL inside is refused before the call, as the library would judge only the part in
// front of it. A missing function also gives false, so false can mean that the code could not be
// checked.
bool varnel_room_code_is_valid(const VarnelSession& session, const std::string& room_code) {
  auto fn = session.library().function<RoomCodeIsValidFn>("tovel_varnel_room_code_is_valid");
  if (!fn || room_code.find('\0') != std::string::npos) return false;
  return (*fn)(room_code.c_str()) != 0;
}

// The returned text is read up to its terminator and copied; no free function is called for it. A
// missing function or a null text gives an empty string.
std::string varnel_version(const VarnelSession& session) {
  auto fn = session.library().function<VersionFn>("tovel_varnel_version");
  if (!fn) return {};
  const char* text = (*fn)();
  return text ? core::utf8_lossy(text) : std::string();
}

}  // namespace tovel::multiplayer
