// Stand-in of the rooms library: the C interface the launcher binds, with a
// real state machine and a loopback TCP transport so that two processes (or
// two loaded copies in one process) can share a room.
//
// Room codes have the maker's written form, "U/XXXX-XXXX-XXXX-XXXX" in 34
// symbols whose base-34 value (first symbol least significant) is a multiple
// of 7, so that the launcher's own check accepts them. The first four symbols
// carry the port of 127.0.0.1 the host listens on, the next eleven are chance
// and the last makes the value divisible by 7. Guests speak lines of text to
// the host:
//   guest -> host  "HELLO <name>"
//   host -> guest  "WELCOME <host name>", then "JOIN <name>" / "LEAVE <name>"
// Every allocation handed to the caller is counted until it is freed, and a
// few extra exports let tests inject events and states.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Keeps rooms as sessions in a map keyed by their own address, which is the handle callers hold.
// Creating or joining a room sets up a socket and starts one thread per session; that thread reads
// lines from the sockets, changes peers and state, and queues events which the caller fetches by
// polling. The session's mutex guards what both sides touch, and the thread gives it up while it
// waits for input. Locks nest in one direction: the log's mutex is taken last, and a session's
// mutex is taken after the map's has been released. Returning to Waiting by a reset is needed
// before a session can open another room.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Zero is success and failures are negative. kNoEvent is the ordinary answer of a poll on an empty
// queue, and kInternal also appears as the code inside a Fault event's payload.
constexpr std::int32_t kOk = 0, kInvalidHandle = -1, kInvalidArgument = -2, kBadState = -3, kInvalidRoomCode = -4,
                       kAlreadyActive = -5, kInternal = -6, kNoEvent = -8;

// The numbers leave the library in StateRecord and in event payloads, so the order is part of the
// interface. A host passes through 1, 2 and 3, a guest through 4, 5 and 6; Exception (7) is
// reached through fault().
enum State : std::uint32_t {
  Waiting,
  HostScanning,
  HostStarting,
  HostOk,
  GuestConnecting,
  GuestStarting,
  GuestOk,
  Exception
};
enum EventType : std::uint32_t { StateChanged, PlayerJoined, PlayerLeft, HostReady, GuestReady, Fault };

struct Node {
  const char* text;
  std::uint32_t len;
};
struct Config {
  const Node* public_nodes;
  std::uint32_t public_node_count;
  const char* data_dir;
  std::uint32_t data_dir_len;
  const char* motd;
  std::uint32_t motd_len;
};
// Both texts are allocated for the caller and belong to it until tovel_varnel_free_state; the
// lengths leave out the closing NUL.
struct StateRecord {
  std::uint64_t version;
  std::uint32_t state;
  char* room_code;
  std::uint32_t room_code_len;
  char* detail;
  std::uint32_t detail_len;
};
struct EventRecord {
  std::uint64_t sequence;
  std::uint32_t type;
  char* payload;
  std::uint32_t payload_len;
};
struct PeerRecord {
  char* hostname;
  std::uint32_t hostname_len;
  char* ipv4;
  std::uint32_t ipv4_len;
  std::uint32_t unused;
  std::uint32_t is_local;
  std::uint32_t nat;
};
struct TextRecord {
  char* text;
  std::uint32_t len;
};

// Atomic because sessions hand out memory under separate mutexes, and the free functions take no
// lock at all.
std::atomic<std::int64_t> g_outstanding{0};

// Copies the text into malloc memory, as the caller may keep it after the session has changed. An
// empty string still yields a one-byte block holding the NUL, so it counts as one allocation and
// must be given back too.
char* give_text(const std::string& s, std::uint32_t* len) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  *len = static_cast<std::uint32_t>(s.size());
  ++g_outstanding;
  return p;
}
// Null is skipped before the counter moves, so freeing an emptied record twice does not push the
// count below the real number of blocks.
void take_back(void* p) {
  if (!p) return;
  std::free(p);
  --g_outstanding;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  // The bytes must be unsigned: as signed chars, the bytes of UTF-8 sequences from 0x80 up would
  // be negative, pass the test for control characters and be escaped wrongly.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One line of the wire protocol carries no line breaks.
std::string one_line(std::string s) {
  for (auto& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kSymbolCount = 16;

// The value modulo 7 of symbols read as base 34: 34 leaves -1, so its powers
// alternate between 1 and -1.
unsigned remainder_of(const unsigned (&values)[kSymbolCount], std::size_t count) {
  // Odd places add 238 - value instead of subtracting the value: 238 is a multiple of 7, so the
  // remainder is the same, and the unsigned sum cannot wrap. For the values 3 and 5 the sum is 3 +
  // 233 = 236, whose remainder 5 equals that of 3 - 5 = -2.
  unsigned r = 0;
  for (std::size_t i = 0; i < count; ++i) r += i % 2 == 0 ? values[i] : 7 * 34 - values[i];
  return r % 7;
}

// Two calls for the same port give different codes with near certainty, as only the first four
// symbols depend on the port.
std::string room_code_for(unsigned port) {
  thread_local std::mt19937 chance{std::random_device{}()};
  unsigned values[kSymbolCount];
  // Takes the port's base-34 digits, lowest first. Port 50000 gives 20, 8, 9, 1, so its code
  // starts with "L891". Four digits reach 34^4 - 1 = 1336335, well above the highest port.
  for (std::size_t i = 0; i < 4; ++i, port /= 34) values[i] = port % 34;
  for (std::size_t i = 4; i < kSymbolCount - 1; ++i) values[i] = chance() % 34;
  // The last symbol counts negatively (its index is odd): it must equal the
  // remainder of the others, give or take sevens that still fit in 34.
  unsigned needed = remainder_of(values, kSymbolCount - 1);
  // Picks among the values below 34 with the needed remainder. For needed = 5 there are 28 / 7 + 1
  // = 5 choices: 5, 12, 19, 26 and 33; for 6 there are 27 / 7 + 1 = 4, ending at 27.
  values[kSymbolCount - 1] = needed + 7 * (chance() % ((33 - needed) / 7 + 1));
  std::string code = "U/";
  for (std::size_t i = 0; i < kSymbolCount; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    code += kSymbols[values[i]];
  }
  return code;
}

// Checks the form and the divisibility by 7 and returns the port, or nothing for a null or
// malformed code. Lower-case letters are refused, since the search in kSymbols is exact.
std::optional<unsigned> port_of(const char* code) {
  // The length is 2 for "U/", 16 symbols and 3 dashes, 21 in all. Checking it first keeps the loop
  // below within the string.
  if (!code || std::strlen(code) != 2 + kSymbolCount + 3 || std::strncmp(code, "U/", 2) != 0) return std::nullopt;
  unsigned values[kSymbolCount];
  const char* p = code + 2;
  for (std::size_t i = 0; i < kSymbolCount; ++i, ++p) {
    // The increment inside the condition steps over the dash, so the lookup that follows reads the
    // symbol after it.
    if (i > 0 && i % 4 == 0 && *p++ != '-') return std::nullopt;
    auto at = kSymbols.find(*p);
    if (at == std::string_view::npos) return std::nullopt;
    values[i] = static_cast<unsigned>(at);
  }
  if (remainder_of(values, kSymbolCount) != 0) return std::nullopt;
  // Reverses the digit split of room_code_for: 20, 8, 9, 1 gives 9 + 34 = 43, then 8 + 34 * 43 =
  // 1470, then 20 + 34 * 1470 = 50000.
  unsigned port = values[0] + 34 * (values[1] + 34 * (values[2] + 34 * values[3]));
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

std::mutex g_log_mutex;
std::deque<std::string> g_log;

// One log serves every session in this copy of the library. It keeps the newest 1000 lines and
// drops the oldest.
void log_line(std::string line) {
  std::lock_guard lock(g_log_mutex);
  g_log.push_back(std::move(line));
  if (g_log.size() > 1000) g_log.pop_front();
}

struct Connection {
  int fd = -1;
  std::string name;  // the peer's player name once it said hello
  // Received bytes that do not yet form a whole line. TCP keeps no message borders: "HEL" may
  // arrive before "LO Ann\n", or two lines at once.
  std::string in;
};

struct Event {
  std::uint64_t sequence;
  std::uint32_t type;
  std::string payload;
};

class Session {
 public:
  // The transport thread holds a bare pointer to this session, so it must be joined before the
  // members go away.
  ~Session() { stop_transport(); }

  std::mutex mutex;
  // Grows by one with each set_state, even when the state stays the same.
  std::uint64_t version = 1;
  State state = Waiting;
  std::string room_code;
  std::string player = "player";
  std::string motd;
  std::string data_dir;
  std::size_t node_count = 0;
  std::deque<Event> events;
  // Numbers events across all types and is not restarted by a reset. A first successful
  // create_room queues three state changes as 1 to 3 and HostReady as 4.
  std::uint64_t next_sequence = 1;
  std::int32_t failing_polls = 0;           // injected: poll_event answers this code while nonzero
  std::optional<std::uint32_t> null_peers;  // injected: query_peers answers no array with this count

  // Transport; `connections` are guests for a host, the one host for a guest.
  int listen_fd = -1;
  // A host's own listening port, or the port of the host a guest connected to.
  unsigned port = 0;
  std::vector<Connection> connections;
  std::vector<std::string> peers;  // names of the other players in the room
  std::string host_name;           // a guest's host, as its welcome named it
  // A pipe whose read end sits in the poll set; a byte written to it ends the transport thread.
  int wake[2] = {-1, -1};
  std::thread io;

  // The caller holds the mutex, as it must for the other methods here that change state, peers or
  // events.
  void push(std::uint32_t type, std::string payload) { events.push_back({next_sequence++, type, std::move(payload)}); }
  // The version is raised before the event is built, so the payload carries the new one: on a
  // fresh session, entering HostScanning queues {"state":1,"version":2}.
  void set_state(State s) {
    state = s;
    ++version;
    push(StateChanged, "{\"state\":" + std::to_string(s) + ",\"version\":" + std::to_string(version) + "}");
  }
  // Queues two events in a fixed order, the change to Exception first and then the Fault with its
  // code and message.
  void fault(std::int32_t code, const std::string& message) {
    set_state(Exception);
    push(Fault, "{\"code\":" + std::to_string(code) + ",\"message\":" + json_text(message) + "}");
    log_line("fault: " + message);
  }
  void add_peer(const std::string& name) {
    peers.push_back(name);
    push(PlayerJoined, "{\"name\":" + json_text(name) + "}");
  }
  // Removes the first match only. Two players may share a name, and one leaving must not take the
  // other off the list. An unknown name queues no event.
  void remove_peer(const std::string& name) {
    for (auto it = peers.begin(); it != peers.end(); ++it) {
      if (*it == name) {
        peers.erase(it);
        push(PlayerLeft, "{\"name\":" + json_text(name) + "}");
        return;
      }
    }
  }

  // Starts the transport thread over the sockets set up by the caller (lock held).
  void start_transport() {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The new thread's first step is to take the mutex, so it stays blocked until the caller has
    // finished its own state changes and let go.
    io = std::thread([this] { run_transport(); });
  }

  // Ends the transport thread and closes every socket. Called without the
  // lock: the thread takes it for each round and must be able to finish one.
  void stop_transport() {
    std::thread running;
    {
      std::lock_guard lock(mutex);
      // Moving the thread out under the lock means only one caller can join it. When no thread
      // runs, this leaves an empty one, and the call merely closes what is open.
      running = std::move(io);
      if (running.joinable()) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(wake[1], &b, 1);
      }
    }
    if (running.joinable()) running.join();
    std::lock_guard lock(mutex);
    // Closed only after the join, because the thread polls these descriptors without the lock.
    // Setting them to -1 makes a repeated call harmless.
    for (int* fd : {&wake[0], &wake[1], &listen_fd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    for (auto& c : connections) ::close(c.fd);
    connections.clear();
  }

 private:
  static void send_line(int fd, const std::string& line) {
    std::string l = line + "\n";
    // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise SIGPIPE,
    // which ends the process by default. The result is ignored here.
    [[maybe_unused]] auto n = ::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
  }

  // Splits at the first space, so names may contain spaces: "JOIN Ann Lee" gives the word JOIN and
  // the rest "Ann Lee". Words that do not fit the current role or state are ignored. It must not
  // add or remove connections, as the caller is walking through them.
  void on_line(Connection& c, const std::string& line) {
    auto word = line.substr(0, line.find(' '));
    auto rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    bool hosting = state == HostOk;
    // Only the first HELLO counts; once the connection has a name, later ones are ignored.
    if (hosting && word == "HELLO" && c.name.empty()) {
      c.name = rest.empty() ? "player" : rest;
      send_line(c.fd, "WELCOME " + player);
      // Tells the newcomer who is already there and those players who has come. Connections that
      // have not said hello are passed over. With Ann hosting and Bob inside, Cid receives
      // "WELCOME Ann" and "JOIN Bob", while Bob receives "JOIN Cid".
      for (const auto& other : connections) {
        if (&other == &c || other.name.empty()) continue;
        send_line(c.fd, "JOIN " + other.name);
        send_line(other.fd, "JOIN " + c.name);
      }
      add_peer(c.name);
      log_line("guest joined: " + c.name);
    } else if (!hosting && word == "WELCOME" && state == GuestStarting) {
      // The host becomes the guest's first peer; the JOIN lines sent after the welcome add the
      // others.
      c.name = rest;
      host_name = rest;
      set_state(GuestOk);
      push(GuestReady, "{\"url\":" + json_text("127.0.0.1:" + std::to_string(port)) + "}");
      add_peer(rest);
    } else if (!hosting && word == "JOIN") {
      add_peer(rest);
    } else if (!hosting && word == "LEAVE") {
      remove_peer(rest);
    }
  }

  void on_closed(std::size_t index) {
    Connection c = std::move(connections[index]);
    // Erased before the LEAVE lines go out, so they reach the remaining guests only.
    connections.erase(connections.begin() + static_cast<long>(index));
    ::close(c.fd);
    if (state == HostOk) {
      // A connection that never said hello was not announced to anyone, so its end is silent.
      if (c.name.empty()) return;
      remove_peer(c.name);
      for (const auto& other : connections) send_line(other.fd, "LEAVE " + c.name);
      log_line("guest left: " + c.name);
    } else if (state == GuestOk || state == GuestStarting) {
      // The list is emptied without PlayerLeft events; the fault stands for the loss of the whole
      // room. The thread keeps running until a reset or the destructor stops it, since it cannot
      // join itself.
      peers.clear();
      fault(kInternal, "the host closed the room");
    }
  }

  void run_transport() {
    while (true) {
      std::vector<pollfd> fds;
      {
        std::lock_guard lock(mutex);
        fds.push_back({wake[0], POLLIN, 0});
        if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
        for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
      }
      // Waits without the lock and without a time limit, so calls from the interface can proceed
      // meanwhile. A failed poll, such as one interrupted by a signal, starts a new round.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      std::lock_guard lock(mutex);
      std::size_t at = 1;
      // The index moves on only when a listening socket exists, matching how the set was filled:
      // guests' connections start at 2 for a host, and the host's connection at 1 for a guest.
      if (listen_fd >= 0 && fds[at++].revents) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          // The new connection is not in this round's poll set; its first line is read in the next
          // round.
          connections.push_back({fd, {}, {}});
        }
      }
      // Closed connections are handled after the scan so indices stay valid.
      std::vector<int> closed;
      for (; at < fds.size(); ++at) {
        if (!fds[at].revents) continue;
        for (std::size_t i = 0; i < connections.size(); ++i) {
          auto& c = connections[i];
          if (c.fd != fds[at].fd) continue;
          char buf[4096];
          auto n = ::recv(c.fd, buf, sizeof buf, 0);
          // Zero means the other side closed the connection; a negative result is treated the same
          // way.
          if (n <= 0) {
            closed.push_back(c.fd);
            break;
          }
          c.in.append(buf, static_cast<std::size_t>(n));
          std::size_t nl;
          while ((nl = c.in.find('\n')) != std::string::npos) {
            std::string line = c.in.substr(0, nl);
            // An unfinished tail stays in the buffer and is completed by a later read.
            c.in.erase(0, nl + 1);
            on_line(connections[i], line);
          }
          break;
        }
      }
      for (int fd : closed) {
        // Looked up again by descriptor, because each on_closed shifts the indices behind the
        // removed entry.
        for (std::size_t i = 0; i < connections.size(); ++i) {
          if (connections[i].fd == fd) {
            on_closed(i);
            break;
          }
        }
      }
    }
  }
};

std::mutex g_sessions_mutex;
std::map<void*, std::shared_ptr<Session>> g_sessions;

// Uses the handle as a key without dereferencing it, so null or an already destroyed handle simply
// gives null. The returned shared pointer keeps the session alive for the running call, even if
// another thread destroys it meanwhile.
std::shared_ptr<Session> find(void* handle) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = g_sessions.find(handle);
  return it == g_sessions.end() ? nullptr : it->second;
}

// In a room the detail also lists the players, this one first, as the interface's manager shows them: the
// host tagged "HOST", everyone else "GUEST".
std::string state_detail(const Session& s) {
  std::string out = "{\"peers\":" + std::to_string(s.peers.size()) + ",\"motd\":" + json_text(s.motd) +
                    ",\"public_nodes\":" + std::to_string(s.node_count);
  if (s.state == HostOk || s.state == GuestOk) {
    auto profile = [](const std::string& name, bool host) {
      return "{\"name\":" + json_text(name) + ",\"kind\":\"" + (host ? "HOST" : "GUEST") +
             "\",\"vendor\":\"Tovel Varnel stand-in\"}";
    };
    out += ",\"profiles\":[" + profile(s.player, s.state == HostOk);
    for (const auto& name : s.peers) out += "," + profile(name, s.state == GuestOk && name == s.host_name);
    out += "]";
  }
  return out + "}";
}

int loopback_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

sockaddr_in loopback(unsigned port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

EXPORT void* tovel_varnel_create() {
  auto s = std::make_shared<Session>();
  std::lock_guard lock(g_sessions_mutex);
  // The map owns the session; the caller receives only the address.
  g_sessions[s.get()] = s;
  log_line("session created");
  return s.get();
}

EXPORT void tovel_varnel_destroy(void* handle) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(g_sessions_mutex);
    auto it = g_sessions.find(handle);
    if (it == g_sessions.end()) return;
    // Taken out of the map under its lock, then stopped outside it: joining the thread may take a
    // moment, and other sessions' calls need not wait for it.
    s = std::move(it->second);
    g_sessions.erase(it);
  }
  s->stop_transport();
  log_line("session destroyed");
}

EXPORT const char* tovel_varnel_version() { return "0.1.0-standin"; }

EXPORT std::int32_t tovel_varnel_configure(void* handle, const Config* config) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  // The data directory and the message must be non-null even at length 0; the node list may be
  // null when its count is 0.
  if (!config || (config->public_node_count > 0 && !config->public_nodes) || !config->data_dir || !config->motd) {
    return kInvalidArgument;
  }
  std::lock_guard lock(s->mutex);
  // Only the number of nodes is kept. The texts are copied by length, so they need no closing NUL
  // and the caller may free them afterwards.
  s->node_count = config->public_node_count;
  s->data_dir.assign(config->data_dir, config->data_dir_len);
  s->motd.assign(config->motd, config->motd_len);
  log_line("configured: " + std::to_string(s->node_count) + " public nodes, data dir " + s->data_dir + ", motd " +
           json_text(s->motd));
  return kOk;
}

EXPORT std::int32_t tovel_varnel_get_state(void* handle, StateRecord* out) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  if (!out) return kInvalidArgument;
  std::lock_guard lock(s->mutex);
  out->version = s->version;
  out->state = s->state;
  out->room_code = give_text(s->room_code, &out->room_code_len);
  out->detail = give_text(state_detail(*s), &out->detail_len);
  return kOk;
}

EXPORT void tovel_varnel_free_state(StateRecord* record) {
  if (!record) return;
  take_back(record->room_code);
  take_back(record->detail);
  record->room_code = record->detail = nullptr;
}

EXPORT std::int32_t tovel_varnel_poll_event(void* handle, EventRecord* out) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  if (!out) return kInvalidArgument;
  std::lock_guard lock(s->mutex);
  // Checked before the queue is touched, so queued events survive injected failures and are
  // delivered once the code is 0 again.
  if (s->failing_polls != 0) return s->failing_polls;
  if (s->events.empty()) return kNoEvent;
  Event e = std::move(s->events.front());
  s->events.pop_front();
  out->sequence = e.sequence;
  out->type = e.type;
  out->payload = give_text(e.payload, &out->payload_len);
  return kOk;
}

EXPORT void tovel_varnel_free_event(EventRecord* record) {
  if (!record) return;
  take_back(record->payload);
  record->payload = nullptr;
}

// Lists the other players without this one. An empty room answers kOk with a null array and count
// 0.
EXPORT std::int32_t tovel_varnel_query_peers(void* handle, PeerRecord** out, std::uint32_t* count) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  if (!out || !count) return kInvalidArgument;
  std::lock_guard lock(s->mutex);
  *out = nullptr;
  if (s->null_peers) {
    *count = *s->null_peers;
    return kOk;
  }
  *count = static_cast<std::uint32_t>(s->peers.size());
  if (s->peers.empty()) return kOk;
  // The array counts as one allocation and each peer adds two texts, so two peers raise the
  // outstanding count by 5. calloc leaves the `unused` field at 0.
  auto* peers = static_cast<PeerRecord*>(std::calloc(s->peers.size(), sizeof(PeerRecord)));
  ++g_outstanding;
  for (std::size_t i = 0; i < s->peers.size(); ++i) {
    peers[i].hostname = give_text(s->peers[i], &peers[i].hostname_len);
    peers[i].ipv4 = give_text("127.0.0.1", &peers[i].ipv4_len);
    peers[i].is_local = 1;
    peers[i].nat = 1;
  }
  *out = peers;
  return kOk;
}

// The count must be the one query_peers returned: it decides how many pairs of texts are given
// back before the array itself.
EXPORT void tovel_varnel_free_peers(PeerRecord* peers, std::uint32_t count) {
  if (!peers) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    take_back(peers[i].hostname);
    take_back(peers[i].ipv4);
  }
  take_back(peers);
}

EXPORT std::int32_t tovel_varnel_recent_logs(std::uint32_t limit, TextRecord* out) {
  if (!out) return kInvalidArgument;
  std::string text = "[";
  {
    std::lock_guard lock(g_log_mutex);
    // Keeps the last `limit` lines, oldest first: 1000 lines and a limit of 10 start at index 990.
    // A limit of 0 gives "[]".
    std::size_t from = g_log.size() > limit ? g_log.size() - limit : 0;
    for (std::size_t i = from; i < g_log.size(); ++i) {
      if (i > from) text += ",";
      text += json_text(g_log[i]);
    }
  }
  text += "]";
  out->text = give_text(text, &out->len);
  return kOk;
}

EXPORT void tovel_varnel_free_string(TextRecord* record) {
  if (!record) return;
  take_back(record->text);
  record->text = nullptr;
}

// Tells only whether the code is well formed and carries a port from 1 to 65535, not whether a
// room is open there.
EXPORT std::uint8_t tovel_varnel_room_code_is_valid(const char* code) { return port_of(code) ? 1 : 0; }

EXPORT std::int32_t tovel_varnel_create_room(void* handle, const char* player_name, const char* room_code) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  log_line(std::string("create_room player=") + (player_name ? player_name : "<null>") +
           " code=" + (room_code ? room_code : "<null>"));
  unsigned port = 0;
  // A given code only chooses the port; the room still gets a freshly drawn code. A bad code
  // returns before the state changes, so the session stays usable.
  if (room_code) {
    auto p = port_of(room_code);
    if (!p) return kInvalidRoomCode;
    port = *p;
  }
  std::lock_guard lock(s->mutex);
  // After a fault the answer is kBadState until a reset; in any other state but Waiting a room
  // counts as active.
  if (s->state != Waiting) return s->state == Exception ? kBadState : kAlreadyActive;
  // Line breaks are replaced because the name travels inside one line of the protocol. A null name
  // keeps the one already set.
  if (player_name) s->player = one_line(player_name);
  s->set_state(HostScanning);
  int fd = loopback_socket();
  auto addr = loopback(port);
  socklen_t len = sizeof addr;
  // Port 0 lets the system choose a free port, and getsockname then reads back which one it was.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    s->fault(kInternal, std::string("could not open the room: ") + std::strerror(errno));
    return kInternal;
  }
  s->set_state(HostStarting);
  s->listen_fd = fd;
  s->port = ntohs(addr.sin_port);
  s->room_code = room_code_for(s->port);
  // The lock is still held, so a guest connecting this early waits in the listen queue and its
  // HELLO is handled after the state is HostOk.
  s->start_transport();
  s->set_state(HostOk);
  s->push(HostReady, "{\"room\":" + json_text(s->room_code) + "}");
  log_line("hosting room " + s->room_code);
  return kOk;
}

EXPORT std::int32_t tovel_varnel_join_room(void* handle, const char* room_code, const char* player_name) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  log_line(std::string("join_room code=") + (room_code ? room_code : "<null>") +
           " player=" + (player_name ? player_name : "<null>"));
  if (!room_code) return kInvalidArgument;
  auto port = port_of(room_code);
  if (!port) return kInvalidRoomCode;
  std::lock_guard lock(s->mutex);
  if (s->state != Waiting) return s->state == Exception ? kBadState : kAlreadyActive;
  if (player_name) s->player = one_line(player_name);
  s->set_state(GuestConnecting);
  int fd = loopback_socket();
  auto addr = loopback(*port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    s->fault(kInternal, "could not reach the room's host");
    return kInternal;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  s->port = *port;
  s->room_code = room_code;
  s->connections.push_back({fd, {}, {}});
  s->set_state(GuestStarting);
  // Sent before the thread starts; the welcome can only be read once this call releases the lock.
  // The call therefore returns in GuestStarting, and the GuestReady event reports the completed
  // join.
  std::string hello = "HELLO " + s->player + "\n";
  [[maybe_unused]] auto n = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  s->start_transport();
  return kOk;
}

EXPORT std::int32_t tovel_varnel_reset_to_waiting(void* handle) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  // Must come before the lock is taken: stop_transport locks the same non-recursive mutex, and the
  // thread needs it to finish its round.
  s->stop_transport();
  std::lock_guard lock(s->mutex);
  s->peers.clear();
  s->room_code.clear();
  s->port = 0;
  // Events still queued are kept and this change is added behind them. The version goes on rising,
  // and the player's name and the configuration stay.
  s->set_state(Waiting);
  log_line("reset to waiting");
  return kOk;
}

// ---- for tests ---------------------------------------------------------------

EXPORT std::int64_t tovel_varnel_standin_outstanding() { return g_outstanding.load(); }

EXPORT std::int32_t tovel_varnel_standin_push_event(void* handle, std::uint32_t type, const char* payload) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  std::lock_guard lock(s->mutex);
  // The type is not checked, so numbers outside EventType can be queued as well. A null payload
  // becomes an empty text.
  s->push(type, payload ? payload : "");
  return kOk;
}

EXPORT std::int32_t tovel_varnel_standin_set_state(void* handle, std::uint32_t state, std::uint64_t version,
                                                   const char* room_code) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  std::lock_guard lock(s->mutex);
  // Writes the fields directly instead of using set_state: no event is queued and the version is
  // exactly the given one. No transport is started or stopped.
  s->state = static_cast<State>(state);
  s->version = version;
  s->room_code = room_code ? room_code : "";
  return kOk;
}

EXPORT std::int32_t tovel_varnel_standin_fail_polls(void* handle, std::int32_t code) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  std::lock_guard lock(s->mutex);
  // The code stays in force for every poll until 0 is set.
  s->failing_polls = code;
  return kOk;
}

EXPORT std::int32_t tovel_varnel_standin_null_peers(void* handle, std::uint32_t count) {
  auto s = find(handle);
  if (!s) return kInvalidHandle;
  std::lock_guard lock(s->mutex);
  // Even a count of 0 switches the injection on, as the optional then holds a value; the real
  // peers stay hidden from query_peers from then on.
  s->null_peers = count;
  return kOk;
}
