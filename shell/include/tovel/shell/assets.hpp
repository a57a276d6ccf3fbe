#pragma once
// The web interface carried inside the program: the interface's build output,
// each file Brotli-compressed when the program is built, served by path with
// the content type of its extension and the content-security policy.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/endpoints.hpp"

namespace tovel::shell {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const unsigned char> brotli;
  std::size_t size;  // before compression
};

// The build's output, produced by the asset embedder.
struct EmbeddedInterface {
  std::span<const EmbeddedFile> files;
  // "'sha256-<Base64>'" for each inline script of /index.html, in page order.
  std::span<const std::string_view> index_script_hashes;
};

// The scheme the window's pages come from, and the origins of the other two.
inline constexpr std::string_view kAppOrigin = "tovel://localhost";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// Is this URI one of the application's own pages?
bool is_app_page(std::string_view uri);

// "text/html", "application/javascript", ...; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

// The policy every page response carries. `script_hashes` are allowed inline scripts.
std::string content_security_policy(const core::Endpoints& endpoints, std::span<const std::string_view> script_hashes);

// `policy` with `origin` added to its media sources (the window's media server, whose port is chosen at run time).
std::string with_media_source(std::string_view policy, std::string_view origin);

struct ServedAsset {
  std::string content_type;
  std::string body;
  std::string content_security_policy;
};

class EmbeddedAssets {
 public:
  EmbeddedAssets(EmbeddedInterface ui, const core::Endpoints& endpoints);

  // A path of the table ("/" is the page); a query or fragment is ignored.
  // Nothing for a path that is not there, or an entry that does not decompress.
  std::optional<ServedAsset> get(std::string_view path) const;

  std::size_t size() const { return ui_.files.size(); }

 private:
  EmbeddedInterface ui_;
  std::string page_policy_;
  std::string policy_;
};

// "'sha256-<Base64 of SHA-256(text)>'": the policy's form of an inline script's hash.
std::string script_hash_source(std::string_view script_text);

// The contents of the inline (no "src") <script> elements of an HTML page, in order.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace tovel::shell
