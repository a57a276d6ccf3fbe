/*
 * Serves the interface embedded in the program: a request path is cut to its file name, looked up,
 * decompressed from Brotli and returned with a content type and a content security policy. Both
 * policies are built once in the constructor, and the index page's also admits its inline scripts
 * by hash. The remaining functions find inline scripts in HTML, turn their text into such hashes,
 * and add a media origin to a finished policy.
 */
#include "tovel/shell/assets.hpp"

#include <brotli/decode.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "tovel/core/base64.hpp"
#include "tovel/core/url.hpp"

namespace tovel::shell {

namespace {

// Keys carry the dot and must be lower case, since the extension is lowered before it is compared.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {".html", "text/html"},
    {".js", "application/javascript"},
    {".mjs", "application/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".txt", "text/plain"},
    {".log", "text/plain"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".flac", "audio/flac"},
    {".wav", "audio/wav"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".wasm", "application/wasm"},
};

// The unsigned char matters: std::tolower is undefined for negative values, which bytes above 127
// can be. The length never changes, so offsets in the result also fit the original text.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "https://cdn.modrinth.com/data" -> "https://cdn.modrinth.com": a policy source names an origin.
std::string origin_of(const std::string& url) {
  auto parsed = core::Url::parse(url);
  // Text that is no URL with a host is returned as it came and lands in the policy unchanged.
  if (!parsed || parsed->host().empty()) return url;
  std::string out = parsed->scheme() + "://" + parsed->host();
  if (parsed->port()) out += fmt::format(":{}", *parsed->port());
  return out;
}

std::string_view strip_query(std::string_view path) {
  // "/a.js?v=1#top" becomes "/a.js"; whichever mark comes first ends the path.
  auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

}  // namespace

bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  // The origin must end here or be followed by a slash; otherwise a longer host that merely begins
  // with the same text would pass as the application's own page.
  return rest.empty() || rest.front() == '/';
}

std::string_view content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto ext = lower(path.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(const core::Endpoints& endpoints, std::span<const std::string_view> script_hashes) {
  std::string images = fmt::format("'self' asset: {} data: {} {} http://{} https://{} {}", kAssetOrigin,
                                   origin_of(endpoints.modrinth_cdn), origin_of(endpoints.curseforge_media),
                                   endpoints.textures_host, endpoints.textures_host, origin_of(endpoints.mod_mirror));
  std::string scripts = "'self'";
  // Hashes are inserted verbatim, so each must bring its own single quotes, as script_hash_source
  // writes them. An inline script whose hash is not listed is blocked, because script-src does not
  // allow 'unsafe-inline'.
  for (auto h : script_hashes) scripts += fmt::format(" {}", h);
  // The web view plays no media from a custom scheme: the window streams tracks from its media server (whose
  // origin the window adds to media-src, see `with_media_source`), and where that is not to be had fetches them
  // from the asset scheme into Blob URLs: hence the asset origin among the fetch sources and blob: for media.
  return fmt::format(
      "default-src 'self' ipc: {ipc}; img-src {images}; style-src 'self' 'unsafe-inline'; navigate-to 'self'; "
      "script-src {scripts}; connect-src 'self' ipc: {ipc} asset: {asset}; media-src 'self' blob:",
      fmt::arg("ipc", kIpcOrigin), fmt::arg("images", images), fmt::arg("scripts", scripts),
      fmt::arg("asset", kAssetOrigin));
}

std::string with_media_source(std::string_view policy, std::string_view origin) {
  std::string out(policy);
  constexpr std::string_view directive = "media-src ";
  auto at = out.find(directive);
  if (at == std::string::npos) return out;
  auto end = out.find(';', at);
  out.insert(end == std::string::npos ? out.size() : end, " " + std::string(origin));
  return out;
}

EmbeddedAssets::EmbeddedAssets(EmbeddedInterface ui, const core::Endpoints& endpoints)
    : ui_(ui),
      page_policy_(content_security_policy(endpoints, ui.index_script_hashes)),
      policy_(content_security_policy(endpoints, {})) {}

std::optional<ServedAsset> EmbeddedAssets::get(std::string_view raw_path) const {
  std::string_view path = strip_query(raw_path);
  // The bare origin and "/" both mean the index page; this comes after the query is cut, so
  // "/?x=1" works too.
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::find_if(ui_.files.begin(), ui_.files.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  if (it == ui_.files.end()) return std::nullopt;
  // The decoder writes into a buffer of fixed capacity, so the recorded size must be the exact
  // unpacked size. A smaller one makes decoding fail and a larger one fails the comparison below;
  // either way the file is answered as if it did not exist.
  std::string body(it->size, '\0');
  std::size_t out_size = body.size();
  auto result = BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &out_size,
                                        reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->size) return std::nullopt;
  return ServedAsset{std::string(content_type_for(path)), std::move(body),
                     path == "/index.html" ? page_policy_ : policy_};
}

// The hash covers the exact bytes between the tags, so even a changed space or line break gives
// another source. The 32 digest bytes become 44 base64 characters.
std::string script_hash_source(std::string_view script_text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(script_text.data()), script_text.size(), digest.data());
  return "'sha256-" +
         core::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  // Tags are searched in the lowered copy, but scripts are cut from the original, whose spelling
  // the hash depends on.
  std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    auto tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string_view tag = std::string_view(low).substr(pos, tag_end - pos);
    auto close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    // White space is required before src=, so an attribute such as data-src= does not make a
    // script external.
    bool external = tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos ||
                    tag.find("\nsrc=") != std::string_view::npos;
    // For "<script>a()</script>" tag_end is 7 and close is 11, so the three characters from 8 are
    // taken: "a()".
    if (!external) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    // The search resumes at the closing tag, whose slash keeps it from matching "<script" again,
    // so markup inside a script's text is not taken for another script.
    pos = close;
  }
  return out;
}

}  // namespace tovel::shell
