/*
 * Asks the update service for a newer build, fetches and verifies it, and writes it over the
 * running program's file. UpdaterBuilder checks the endpoints and key and yields an Updater, whose
 * steps are called in order: check gives a Release, download turns it into verified bytes, and
 * install writes them. Only download checks the signature, so install must be given its result.
 * The https rule is applied to endpoints, to the offered package address and again to the address
 * each accepted response came from. A stop shows up as the Aborted kind, other failures as Failed
 * with a message.
 */
#include "tovel/update/updater.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/url.hpp"
#include "tovel/update/version.hpp"

namespace tovel::update {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An address that does not parse or has no host is refused just like one with another scheme.
bool is_https(std::string_view url) {
  auto parsed = core::Url::parse(url);
  return parsed && parsed->scheme() == "https" && !parsed->host().empty();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The service's answer as it is written.
struct Answer {
  std::string version;
  // Still text at this point; read_answer turns it into Unix seconds.
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

template <core::RecordOf<Answer> C, class V>
void for_each_field(C& c, V&& v) {
  v("version", c.version);
  v("date", c.date);
  v("notes", c.notes);
  v("url", c.url);
  v("signature", c.signature);
}

TOVEL_LOCAL_RECORD_NAMED(Answer, "update answer", core::MissingKeys::Refused)
TOVEL_RECORD_JSON_READER(Answer)

std::expected<std::optional<Release>, UpdaterError> read_answer(const http::Response& response,
                                                                const std::string& current_version) {
  // Decided by the status alone, before any body is parsed.
  if (response.status == 204) return std::nullopt;
  if (response.status != 200) {
    return std::unexpected(UpdaterError::failed(fmt::format("Update check failed with status: {}", response.status)));
  }
  auto answer = core::parse_json<Answer>(response.body);
  if (!answer) {
    return std::unexpected(
        UpdaterError::failed("The update service's answer is not understood: " + answer.error().text()));
  }
  auto offered = SemVer::parse(answer->version);
  if (!offered) return std::unexpected(UpdaterError::failed("The update service offers " + offered.error()));
  auto current = SemVer::parse(current_version);
  if (!current) return std::unexpected(UpdaterError::failed("The running build has an " + current.error()));
  // An equal or older offer is no error. With 1.4.0 running, 1.4.0+7 and 1.4.0-rc.1 give nothing,
  // while 1.4.1-rc.1 counts as newer.
  if (*offered <= *current) return std::nullopt;
  // The address and date are examined only for a newer version, so a bad value in an offer that is
  // ignored anyway does not fail the check.
  if (!is_https(answer->url)) {
    return std::unexpected(UpdaterError::failed("The update's download address is not an https address"));
  }
  Release release{answer->version, std::nullopt, std::move(answer->notes), std::move(answer->url),
                  std::move(answer->signature)};
  if (answer->date) {
    release.date = parse_rfc3339(*answer->date);
    // A missing date is fine, but one that is present and unreadable fails the whole check.
    if (!release.date) {
      return std::unexpected(
          UpdaterError::failed(fmt::format("The update's date \"{}\" is not understood", *answer->date)));
    }
  }
  return release;
}

std::optional<std::uint64_t> content_length(const http::Response& head) {
  auto text = head.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The whole header must be one number: "12, 12" stops at the comma and counts as no length, as
  // does a value too large for 64 bits. The length only feeds progress reports, so the download
  // goes on without it.
  if (ec != std::errc() || end != text->data() + text->size() || text->empty()) return std::nullopt;
  return n;
}

}  // namespace

HostProgram running_program(std::string current_version) {
  HostProgram host;
  host.current_version = std::move(current_version);
  host.target = "linux";
  utsname names{};
  host.arch = ::uname(&names) == 0 ? names.machine : "unknown";
  std::error_code ec;
  // The error code keeps a failure from throwing and leaves the path empty. The path is read once
  // and kept, because the link changes when the file is replaced.
  host.executable = fs::read_symlink("/proc/self/exe", ec);
  return host;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  // Reads exactly `len` digits. from_chars may stop early or accept a minus sign, so "1:" fails on
  // the end position and "-1" on its first character.
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + len, out);
    return ec == std::errc() && end == s.data() + at + len && s[at] != '-' && s[at] != '+';
  };
  int year, month, day, hour, minute, second;
  // The size test must precede the fixed positions: 19 characters reach to the end of the seconds,
  // and at least one more is needed for the zone.
  if (!num(0, 4, year) || s.size() < 20 || s[4] != '-' || !num(5, 2, month) || s[7] != '-' || !num(8, 2, day) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, hour) || s[13] != ':' || !num(14, 2, minute) ||
      s[16] != ':' || !num(17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (s[at] == '.') {
    ++at;
    // Fractions are skipped, not rounded: 12:00:00.9Z gives the same second as 12:00:00Z. A point
    // without digits is refused.
    std::size_t digits = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == digits) return std::nullopt;
  }
  int offset = 0;
  std::string_view zone = s.substr(at);
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!num(at + 1, 2, oh) || !num(at + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // A positive offset means local time is ahead of UTC, so it is subtracted at the end: +02:00
    // is 7200 seconds, and 12:00 there is 10:00 UTC.
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // The calendar check refuses days such as 30 February. Second 60 is let through for leap seconds
  // and counts as the first second of the next minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // For 1970-01-02T00:00:00+01:00 this is 1 * 86400 - 3600 = 82800. Times before 1970 come out
  // negative.
  return static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::expected<void, UpdaterError> UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  // All addresses are tested before any is stored, so a refused list leaves the earlier endpoints
  // in place. An empty list passes here and is refused by build.
  for (const auto& url : urls) {
    if (!is_https(url)) {
      return std::unexpected(UpdaterError::failed(fmt::format("The update endpoint {} does not use TLS", url)));
    }
  }
  config_.endpoints = std::move(urls);
  return {};
}

std::expected<Updater, UpdaterError> UpdaterBuilder::build() const {
  if (config_.endpoints.empty()) return std::unexpected(UpdaterError::failed("No update endpoint is set"));
  if (config_.pubkey.empty()) {
    return std::unexpected(UpdaterError::failed("This build carries no public key to check updates with"));
  }
  auto key = MinisignKey::parse_base64(config_.pubkey);
  if (!key) return std::unexpected(UpdaterError::failed("The update public key is unusable: " + key.error()));
  // Key, endpoints and host are copied, so the builder stays usable and later changes to it do not
  // reach this Updater.
  return Updater(*key, config_.endpoints, host_);
}

// The host holds a plain pointer, so a client given there must outlive the Updater.
const http::Client& Updater::client() const { return host_.client ? *host_.client : http::client(); }

std::string Updater::fill(std::string_view endpoint) const {
  std::string url(endpoint);
  // Values are percent-encoded so that a character with a meaning in addresses cannot change the
  // structure of the path.
  replace_all(url, "{{target}}", core::percent_encode(host_.target));
  replace_all(url, "{{arch}}", core::percent_encode(host_.arch));
  replace_all(url, "{{current_version}}", core::percent_encode(host_.current_version));
  return url;
}

std::expected<std::optional<Release>, UpdaterError> Updater::check(std::stop_token stop) const {
  // Returned as it stands when the list is empty; otherwise it holds the latest failure if no
  // endpoint gave an answer.
  UpdaterError last = UpdaterError::failed("No update endpoint is set");
  // The first endpoint that answers decides.
  for (const auto& endpoint : endpoints_) {
    http::Request request{
        .url = fill(endpoint), .headers = {{"Accept", "application/json"}}, .stop = stop, .timeout = 30s};
    auto response = client().send(request);
    if (!response) {
      // A stopped request also comes back as a failure. Without this test the loop would try the
      // next endpoint and report a network error.
      if (stop.stop_requested()) return std::unexpected(UpdaterError::aborted());
      last = UpdaterError::failed("Could not reach the update service: " + response.error().message);
      continue;
    }
    if (!is_https(response->url)) {
      last = UpdaterError::failed("The update service redirected to an address without TLS");
      continue;
    }
    // Any status ends the loop, even a 500. The next endpoint is tried only after a failed request
    // or a redirect away from https.
    return read_answer(*response, host_.current_version);
  }
  return std::unexpected(last);
}

std::expected<std::string, UpdaterError> Updater::download(const Release& release, const ChunkFn& on_chunk,
                                                           const std::function<void()>& on_finish,
                                                           std::stop_token stop) const {
  if (!is_https(release.download_url)) {
    return std::unexpected(UpdaterError::failed("The update's download address is not an https address"));
  }
  // No timeout is set here, unlike the 30 seconds of the check.
  http::Request request{.url = release.download_url, .headers = {{"Accept", "application/octet-stream"}}, .stop = stop};
  std::string package;
  Blake2b512 digest;
  std::optional<std::uint64_t> total;
  // Zero means that no status was refused. This and `left_tls` carry the reason out of on_head,
  // which can only answer yes or no.
  long refused_status = 0;
  bool left_tls = false;
  auto on_head = [&](const http::Response& head) {
    if (head.status < 200 || head.status > 299) {
      refused_status = head.status;
      return false;
    }
    if (!is_https(head.url)) {
      left_tls = true;
      return false;
    }
    total = content_length(head);
    return true;
  };
  auto on_data = [&](std::string_view chunk) {
    package.append(chunk);
    // The digest takes the same bytes that are appended, so it covers exactly the package returned
    // and no second pass is needed.
    digest.update(chunk);
    on_chunk(chunk.size(), total);
    return !stop.stop_requested();
  };
  auto response = client().stream(request, on_head, on_data);
  // The order of these tests picks the message. A stop comes first because it also breaks off the
  // transfer; then a refused status, then a lost https, and only then the client's own error.
  if (stop.stop_requested()) return std::unexpected(UpdaterError::aborted());
  long status = response ? response->status : refused_status;
  if (status != 0 && (status < 200 || status > 299)) {
    return std::unexpected(UpdaterError::failed(fmt::format("Download request failed with status: {}", status)));
  }
  if (left_tls || (response && !is_https(response->url))) {
    return std::unexpected(UpdaterError::failed("The update's download was redirected to an address without TLS"));
  }
  if (!response)
    return std::unexpected(UpdaterError::failed("Downloading the update failed: " + response.error().message));
  on_finish();
  // The package is returned only beyond this test; until then the caller has seen nothing but
  // chunk lengths.
  if (auto verified = verify_prehashed(key_, release.signature, digest.finish()); !verified) {
    return std::unexpected(UpdaterError::failed("The update's signature does not hold: " + verified.error()));
  }
  return package;
}

std::expected<void, UpdaterError> Updater::install(std::string_view package, std::stop_token stop) const {
  // The token is looked at only here; once the write begins, it is carried through or fails by
  // itself.
  if (stop.stop_requested()) return std::unexpected(UpdaterError::aborted());
  std::error_code ec;
  // The real file behind a link is replaced, so the link keeps naming the program.
  fs::path target = fs::canonical(host_.executable, ec);
  if (ec) return std::unexpected(UpdaterError::failed("The running program's file cannot be found: " + ec.message()));
  struct stat old {};
  // The new file takes over the old permission bits, including set-id and sticky ones. If they
  // cannot be read, 0755 keeps the program executable.
  unsigned mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  // Linux refuses to open a running program's file for writing, but it allows a rename over it;
  // this process keeps running from the old file.
  if (auto written = core::write_file_atomic(target, package, mode); !written) {
    return std::unexpected(UpdaterError::failed("Installing the update failed: " + written.error().message()));
  }
  return {};
}

}  // namespace tovel::update
