/*
 * Decides which local paths the application may read or open, and turns an asset request into a
 * response description. LocalScope keeps its entries in the form core::real_path gives, and
 * resolve brings a requested path to that form before comparing, with one mutex guarding the
 * lists. serve_local_file cuts and decodes the request path, resolves it in the scope, then works
 * out range and type. It returns a FilePart instead of the bytes, so the file's content is read
 * later, by read_part or by a caller that streams it. The two check functions return the exact
 * address or path that the caller should then open.
 */
#include "tovel/shell/local_files.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include <fmt/format.h>

#include "tovel/core/path_scope.hpp"
#include "tovel/core/url.hpp"
#include "tovel/shell/assets.hpp"

namespace tovel::shell {

namespace fs = std::filesystem;

namespace {

// The real form of a scope entry, which may not exist yet.
std::optional<fs::path> real(const fs::path& p) {
  auto r = core::real_path(p, core::MissingTail::Allowed);
  if (!r) return std::nullopt;
  return *r;
}

// Images are often kept without an extension (an instance's "background"): their leading bytes tell the type.
std::string_view sniff_image(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  // The view covers only the bytes really read, so an unreadable or very short file matches no
  // signature it does not fully hold and ends as octet-stream.
  std::string_view h(head, static_cast<std::size_t>(in.gcount()));
  if (h.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (h.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (h.starts_with("GIF87a") || h.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size and are skipped. The length test comes first because
  // substr(8) throws on a view shorter than 8.
  if (h.size() == 12 && h.starts_with("RIFF") && h.substr(8) == "WEBP") return "image/webp";
  if (h.starts_with("BM")) return "image/bmp";
  return "application/octet-stream";
}

}  // namespace

LocalScope::LocalScope(fs::path root) { set_root(std::move(root)); }

// Replaces every recursive root, including those added by allow_directory, but leaves single files
// and non-recursive folders in place. If the new root cannot be resolved, no root is left. The
// path is resolved before the lock is taken, so file system access does not hold up other threads.
void LocalScope::set_root(fs::path root) {
  auto r = real(root);
  std::lock_guard lock(mutex_);
  roots_.clear();
  if (r) roots_.push_back(*r);
}

void LocalScope::allow_file(const fs::path& path) {
  auto r = real(path);
  if (!r) return;
  std::lock_guard lock(mutex_);
  files_.push_back(*r);
}

// A recursive entry admits paths at any depth, a plain one only direct children: with /music not
// recursive, /music/a.ogg passes and /music/x/b.ogg does not. A path that cannot be resolved adds
// nothing, and the caller is not told.
void LocalScope::allow_directory(const fs::path& path, bool recursive) {
  auto r = real(path);
  if (!r) return;
  std::lock_guard lock(mutex_);
  (recursive ? roots_ : folders_).push_back(*r);
}

// Returns the real path, which is the one callers must go on to use, not the path they passed in.
// An error of core::real_path is handed on unchanged; Outside means the path resolved but no list
// admits it.
std::expected<fs::path, ScopeMiss> LocalScope::resolve(const fs::path& path) const {
  auto r = core::real_path(path);
  if (!r) return r;
  std::lock_guard lock(mutex_);
  for (const auto& root : roots_) {
    if (core::is_within(*r, root)) return r;
  }
  for (const auto& f : files_) {
    if (*r == f) return r;
  }
  for (const auto& d : folders_) {
    if (r->parent_path() == d) return r;
  }
  return std::unexpected(ScopeMiss::Outside);
}

// Decodes once and never fails: "%20" becomes a space, while an incomplete or non-hex escape such
// as "%4" at the end or "%zz" is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      // Both digits must be consumed. For "%4g" the parser stops after the 4, so the text is kept
      // literally.
      if (ec == std::errc() && p == text.data() + i + 3) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Has three results: an empty request, which means the header is ignored and the whole file is
// sent; unsatisfiable; or an inclusive range inside the file. For a size of 1000, "bytes=0-499"
// gives 0 to 499, "bytes=900-" gives 900 to 999, "bytes=1000-" is unsatisfiable, and "bytes=5-3"
// or a list of ranges is ignored.
RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit)) return {};
  std::string_view range = header.substr(unit.size());
  if (range.find(',') != std::string_view::npos) return {};
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return {};
  auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be digits, so "12x" or a number too large for 64 bits makes the header
    // ignored.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
  };
  std::string_view a = range.substr(0, dash);
  std::string_view b = range.substr(dash + 1);
  if (a.empty()) {
    // The last n bytes.
    auto n = number(b);
    if (!n) return {};
    if (*n == 0 || size == 0) return {.unsatisfiable = true};
    // With a size of 1000, "-200" gives 800 to 999. The min keeps the subtraction from wrapping
    // when more bytes are asked for than exist, and the zero size refused above keeps size - 1
    // from wrapping.
    return {.range = ByteRange{size - std::min(*n, size), size - 1}};
  }
  auto first = number(a);
  if (!first) return {};
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    if (!last || *last < *first) return {};
  }
  // This also catches an empty file, since any first is at least 0, so size - 1 below cannot wrap.
  if (*first >= size) return {.unsatisfiable = true};
  return {.range = ByteRange{*first, std::min(last.value_or(size - 1), size - 1)}};
}

std::pair<int, std::string_view> asset_refusal(ScopeMiss miss) {
  switch (miss) {
    case ScopeMiss::Missing:
      return {404, "asset not found"};
    case ScopeMiss::Invalid:
      return {400, "asset path holds a NUL character"};
    case ScopeMiss::TooLong:
      return {414, "asset path too long"};
    case ScopeMiss::Outside:
      break;
  }
  return {403, "asset not allowed"};
}

LocalResponse serve_local_file(const LocalScope& scope, std::string_view uri_path,
                               std::optional<std::string_view> range_header) {
  auto text = [](int status, std::string body) { return LocalResponse{status, "text/plain", std::move(body), {}}; };
  // A query (a cache-busting suffix of the interface) or fragment is not part of the path.
  auto cut = uri_path.find_first_of("?#");
  // The cut happens before decoding, so a "?" or "#" in a file name survives when it is written as
  // %3F or %23.
  if (cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
  while (uri_path.starts_with("//")) uri_path.remove_prefix(1);
  std::string decoded = percent_decode(uri_path);
  // An encoded leading slash shows up only now: "/%2Fhome%2Fa.png" decodes to "//home/a.png" and
  // loses one slash here.
  if (decoded.starts_with("//")) decoded.erase(0, 1);
  fs::path path(decoded);
  if (!path.is_absolute()) return text(400, "asset path must be absolute");
  auto resolved = scope.resolve(path);
  if (!resolved) {
    auto [status, body] = asset_refusal(resolved.error());
    return text(status, std::string(body));
  }
  std::error_code ec;
  if (!fs::is_regular_file(*resolved, ec)) return text(404, "asset not found");
  auto size = fs::file_size(*resolved, ec);
  if (ec) return text(404, "asset not found");

  std::optional<ByteRange> range;
  if (range_header) {
    auto r = parse_range(*range_header, size);
    if (r.unsatisfiable) {
      auto res = text(416, "range not satisfiable");
      res.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      // answer_local_file compares this path with the ticket's file; without it, a ticketed
      // request would get 401 in place of this 416.
      res.resolved = *resolved;
      return res;
    }
    range = r.range;
  }
  std::uint64_t first = range ? range->first : 0;
  // Both ends are included, hence the + 1: 0 to 499 is 500 bytes.
  std::uint64_t length = range ? range->last - range->first + 1 : size;
  std::string_view type = content_type_for(resolved->string());
  // The file is opened for sniffing only when content_type_for gives no better type.
  if (type == "application/octet-stream") type = sniff_image(*resolved);
  LocalResponse res{range ? 206 : 200, std::string(type), {}, {}, FilePart{*resolved, first, length, size}, *resolved};
  res.headers.emplace_back("Accept-Ranges", "bytes");
  if (range) res.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, size));
  return res;
}

// A file that is missing or has become shorter gives a shorter or empty string, not an error, so a
// caller that needs the full length must compare sizes.
std::string read_part(const FilePart& part) {
  std::ifstream in(part.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(part.offset));
  std::string body(part.length, '\0');
  in.read(body.data(), static_cast<std::streamsize>(part.length));
  body.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return body;
}

std::expected<std::string, std::string> check_open_url(std::string_view url) {
  auto parsed = core::Url::parse(url);
  if (!parsed) return std::unexpected(fmt::format("Not a URL: {}", parsed.error().message));
  const auto& scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return std::unexpected(fmt::format("Not allowed to open url {}", url));
  }
  // mailto and tel addresses have no host, so only web addresses are required to name one.
  if ((scheme == "http" || scheme == "https") && parsed->host().empty()) {
    return std::unexpected(fmt::format("Not allowed to open url {}", url));
  }
  // What was checked is what is opened: the address as the URL reader wrote it back.
  return parsed->str();
}

// On success the path is the resolved one. The messages quote the path as it was asked for.
std::expected<fs::path, std::string> check_open_path(const LocalScope& scope, std::string_view path) {
  auto resolved = scope.resolve(fs::path(path));
  if (resolved) return *resolved;
  switch (resolved.error()) {
    case ScopeMiss::Missing:
      return std::unexpected(fmt::format("No such file or folder: {}", path));
    case ScopeMiss::Invalid:
      return std::unexpected(std::string("Not a path: it holds a NUL character"));
    case ScopeMiss::TooLong:
      return std::unexpected(std::string("Path too long to open"));
    case ScopeMiss::Outside:
      break;
  }
  return std::unexpected(fmt::format("Not allowed to open path {}", path));
}

}  // namespace tovel::shell
