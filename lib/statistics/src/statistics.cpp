/*
 * Keeps the launch history as one JSON array that is read whole, extended and written back at each
 * launch. append_launch_statistics takes the lock and append_locked does the work under it, while
 * read_statistics takes no lock and relies on the file being replaced atomically. Entries are read
 * and written through one field list; the profile has its own reader and writer because its key is
 * the account kind.
 */
#include "tovel/statistics/statistics.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/record.hpp"

namespace tovel::statistics {

// The order here is the order of the keys in the written file, and also the order of values when
// an entry is read from an array.
template <core::RecordOf<StatisticsEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("profile", c.profile);
  v("instance_id", c.instance_id);
  v("launch_at_unix_secs", c.launch_at_unix_secs);
}

TOVEL_LOCAL_RECORD(StatisticsEntry, core::MissingKeys::Refused)

namespace {

StatisticsError io_error(const std::error_code& ec) { return {StatisticsError::Kind::Io, ec.message()}; }

}  // namespace

StatisticsProfile profile_of(const account::Account& account) {
  // There is no catch-all overload, so an account type added to the variant does not compile until
  // it is given a profile here.
  struct Visitor {
    StatisticsProfile operator()(const account::MicrosoftAccount& a) const {
      return {account::AccountKind::Microsoft, a.profile.uuid};
    }
    StatisticsProfile operator()(const account::OfflineAccount& a) const {
      return {account::AccountKind::Offline, a.uuid};
    }
    StatisticsProfile operator()(const account::YggdrasilAccount& a) const {
      return {account::AccountKind::Yggdrasil, a.identifier};
    }
  };
  return std::visit(Visitor{}, account);
}

// Reads an object with exactly one key, such as {"Offline":"<uuid>"}; the key gives the kind and
// the value the UUID.
core::JsonResult<void> read_value(core::JsonReader& r, StatisticsProfile& out) {
  if (auto e = r.begin_object("an object with one account kind"); !e) return e;
  bool seen = false;
  while (true) {
    auto key = r.next_key();
    TOVEL_TRY(key);
    // No key means the object has ended.
    if (!*key) break;
    auto kind = account::parse_account_kind(**key);
    if (!kind)
      return std::unexpected(
          r.error(fmt::format("unknown variant `{}`, expected one of `Microsoft`, `Offline`, `Yggdrasil`", **key)));
    // Checked before the value is read, so a second key cannot overwrite the first UUID. Repeating
    // the same kind is refused as well.
    if (seen) return std::unexpected(r.error("expected one account kind"));
    if (auto e = core::read_value(r, out.uuid); !e) return e;
    out.kind = *kind;
    seen = true;
  }
  // Reached with nothing seen for an empty object.
  if (!seen) return std::unexpected(r.error("expected one account kind"));
  return {};
}

TOVEL_RECORD_JSON_READER(StatisticsEntry)

void to_json(core::OJson& j, const StatisticsProfile& v) {
  j = core::OJson::object();
  j[std::string(account::account_kind_name(v.kind))] = v.uuid.hyphenated();
}

TOVEL_RECORD_JSON_WRITER(StatisticsEntry)

core::OJson to_error_record(const StatisticsError& error) {
  return core::error_record(error.kind == StatisticsError::Kind::Io ? "Io" : "JsonParse", error.message);
}

std::filesystem::path statistics_path(const std::filesystem::path& data_root) { return data_root / "statistics.json"; }

std::expected<std::vector<StatisticsEntry>, StatisticsError> read_statistics(const std::filesystem::path& file) {
  auto text = core::read_file(file, {.max_bytes = kMaxStatisticsBytes});
  if (!text) return std::unexpected(io_error(text.error()));
  auto entries = core::parse_json<std::vector<StatisticsEntry>>(*text);
  if (!entries) return std::unexpected(StatisticsError{StatisticsError::Kind::JsonParse, entries.error().text()});
  // Moves the list out of the result; returning the dereferenced value alone would copy it.
  return std::move(*entries);
}

std::string serialize_statistics(const std::vector<StatisticsEntry>& entries) {
  core::OJson j = core::OJson::array();
  for (const auto& e : entries) j.push_back(e);
  return core::dump_pretty(j);
}

namespace {

// Must run with the file lock held: two processes reading the same list would each add their
// entry, and the later write would drop the other's.
std::expected<void, StatisticsError> append_locked(const std::filesystem::path& file, const account::Account& account,
                                                   const std::string& instance_id, std::uint64_t now_unix_secs) {
  std::vector<StatisticsEntry> entries;
  auto read = read_statistics(file);
  if (read) {
    entries = std::move(*read);
  } else {
    std::error_code ec;
    // Looks at the name itself without following a link, so a link with a missing target still
    // counts as existing and is moved aside. A missing file is the normal first launch and leaves
    // the list empty.
    auto st = std::filesystem::symlink_status(file, ec);
    if (!ec && std::filesystem::exists(st)) {
      auto aside = file;
      aside += fmt::format(".broken-{}", now_unix_secs);
      // The rename comes before the write, and a failed rename ends the append, so the unreadable
      // file is not overwritten. At second 1001 the kept name is statistics.json.broken-1001.
      std::filesystem::rename(file, aside, ec);
      if (ec) return std::unexpected(io_error(ec));
      log::warn("statistics", "Unreadable statistics file kept as {}: {}", aside.string(), read.error().message);
    }
  }
  entries.push_back({profile_of(account), instance_id, now_unix_secs});
  if (auto w = core::write_file_atomic(file, serialize_statistics(entries)); !w) {
    return std::unexpected(io_error(w.error()));
  }
  return {};
}

}  // namespace

std::expected<void, StatisticsError> append_launch_statistics(const std::filesystem::path& file,
                                                              const account::Account& account,
                                                              const std::string& instance_id,
                                                              std::uint64_t now_unix_secs) {
  // The window and a bridge may share the data folder: one append at a time.
  return core::with_file_locked(
      file,
      [](const std::error_code& ec) -> std::expected<void, StatisticsError> { return std::unexpected(io_error(ec)); },
      [&] { return append_locked(file, account, instance_id, now_unix_secs); });
}

std::uint64_t unix_now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // Tested before the cast below, which would turn a negative count into a huge unsigned number.
  if (since.count() < 0) {
    std::fputs("Incorrect system time\n", stderr);
    std::abort();
  }
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace tovel::statistics
