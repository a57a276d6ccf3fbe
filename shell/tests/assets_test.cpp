/*
 * Checks how embedded, Brotli-packed files are served: the lookup by path, the content type and
 * the content security policy sent with each. The first test joins the parts, taking the inline
 * script from a page, hashing it and handing the hash to the assets. The others check the policy
 * text, the hash form and the content types on their own.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "tovel/shell/assets.hpp"

namespace tovel::shell {
namespace {

// Packs text as the embedded files are packed. The length n goes in as the room available and
// comes back as the bytes written, so the buffer must be cut to it or the data would end in
// padding.
std::vector<unsigned char> pack(std::string_view s) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data()));
  out.resize(n);
  return out;
}

TEST(EmbeddedAssets, ServesEachPathWithItsTypeAndThePolicy) {
  const std::string page = "<html><script>boot()</script><script src=\"/a.js\"></script></html>";
  const std::string script = "console.log(1)";
  auto p = pack(page), s = pack(script), broken = pack("xyz");
  // Half a stream cannot be unpacked. The path is listed all the same, and get() must answer
  // nothing for it, not a partial body.
  broken.resize(broken.size() / 2);
  const EmbeddedFile files[] = {
      {"/index.html", p, page.size()}, {"/assets/index-abc.js", s, script.size()}, {"/assets/broken.css", broken, 3}};
  // The page has two script elements, but the one with a src has no inline text and gives no
  // entry.
  auto hashes = inline_scripts(page);
  ASSERT_EQ(hashes, std::vector<std::string>{"boot()"});
  std::string hash = script_hash_source(hashes[0]);
  // This is a view into hash, which must stay alive and unchanged as long as the view is used.
  const std::string_view hash_list[] = {hash};
  EmbeddedAssets assets({files, hash_list}, core::Endpoints{});

  struct Case {
    const char* path;
    std::optional<std::string> body;
    const char* type;
  };
  // The query and fragment play no part in the lookup, and / stands for the index page. A path
  // with a parent step is not resolved to the page it would lead to.
  const Case cases[] = {
      {"/", page, "text/html"},
      {"/index.html", page, "text/html"},
      {"/assets/index-abc.js?v=2#x", script, "application/javascript"},
      {"/assets/missing.js", std::nullopt, ""},
      {"/assets/broken.css", std::nullopt, ""},
      {"/../index.html", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = assets.get(c.path);
    ASSERT_EQ(got.has_value(), c.body.has_value()) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->body, *c.body) << c.path;
    EXPECT_EQ(got->content_type, c.type) << c.path;
  }
  // Only the page's policy names the page's inline script.
  EXPECT_NE(assets.get("/")->content_security_policy.find(hash), std::string::npos);
  EXPECT_EQ(assets.get("/assets/index-abc.js")->content_security_policy.find("sha256"), std::string::npos);
}

TEST(EmbeddedAssets, PolicyListsTheImageHostsFromTheEndpoints) {
  core::Endpoints e;
  // Only the origin reaches the policy: the /cdn path is dropped, while the port 9001 stays.
  e.modrinth_cdn = "http://127.0.0.1:9001/cdn";
  e.mod_mirror = "https://mirror.example:8443";
  const std::string_view hashes[] = {"'sha256-AAAA'"};
  auto csp = content_security_policy(e, hashes);
  EXPECT_TRUE(
      csp.starts_with("default-src 'self' ipc: ipc://localhost; img-src 'self' asset: asset://localhost data: "
                      "http://127.0.0.1:9001 https://media.forgecdn.net http://textures.minecraft.net "
                      "https://textures.minecraft.net https://mirror.example:8443; "
                      "style-src 'self' 'unsafe-inline'; navigate-to 'self'; "))
      << csp;
  EXPECT_NE(csp.find("script-src 'self' 'sha256-AAAA'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("media-src 'self' blob:"), std::string::npos) << csp;
  EXPECT_NE(csp.find("connect-src 'self' ipc: ipc://localhost asset: asset://localhost"), std::string::npos) << csp;
  // The window's media server joins the media sources, and nothing else.
  auto streaming = with_media_source(csp, "http://127.0.0.1:4567");
  // This equality also needs media-src to be the last directive; anything after it would be
  // missing from the expected text. The next check covers one in the middle, where the source goes
  // in before the semicolon.
  EXPECT_EQ(streaming, csp.substr(0, csp.find("media-src")) + "media-src 'self' blob: http://127.0.0.1:4567") << csp;
  EXPECT_EQ(with_media_source("default-src 'self'; media-src 'self'; img-src 'self'", "http://127.0.0.1:1"),
            "default-src 'self'; media-src 'self' http://127.0.0.1:1; img-src 'self'");
}

TEST(EmbeddedAssets, ScriptHashIsTheBase64Sha256InPolicyForm) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(script_hash_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // The size is fixed: 8 characters for the opening quote and sha256-, 44 for the Base64 of 32
  // bytes, and 1 for the closing quote.
  EXPECT_EQ(script_hash_source("x").size(), 53u);
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  // Upper case makes no difference, and a dot in a directory name is not taken for an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.WOFF2", "font/woff2"},
      {"/x.webp", "image/webp"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/song.flac", "audio/flac"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace tovel::shell
