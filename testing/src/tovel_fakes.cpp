// tovel-fakes: the loopback fakes as a process of their own, for tests outside
// C++ (the interface's browser tests) that run the launcher against them.
//
//   tovel-fakes [--out FILE] NAME...
//
// NAME is one of: vendor (the game vendor serving the real 1.20.4 metadata),
// loaders (Fabric, Quilt, Forge and NeoForge version lists), repositories (the
// mod mirror, CurseForge and Modrinth with a catalogue to browse, their picture hosts, and
// a log of the requests they received, see repository_browsing.hpp), signin (Microsoft's sign-in services and
// a Yggdrasil server with the user "steve@example.test", password "secret", owning
// the profile Steve, and "alex@example.test", same password, owning Steve and Alex),
// update (the update service over HTTPS, see update_service below).
// Every host of the endpoint settings that no named fake serves points at a
// loopback service answering 404, so a launcher started with these settings
// reaches nothing beyond 127.0.0.1.
//
// It writes the endpoint settings (for TOVEL_ENDPOINTS) to FILE, or to a fresh
// temporary folder, and `fakes.json` beside them (base addresses a test may
// need), prints the settings' path on one line, and serves until its standard
// input closes or it receives SIGTERM or SIGINT.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/fake_mod_catalogue.hpp"
#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/fake_vendor.hpp"
#include "tovel/testing/release_key.hpp"
#include "tovel/testing/repository_browsing.hpp"
#include "tovel/testing/signin_fakes.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/throwaway_ca.hpp"

namespace fs = std::filesystem;
using tovel::core::Json;
using namespace tovel::testing;

namespace {

// The endpoint settings that name a web address (the others are a host name, an identifier and an id).
constexpr const char* kAddressKeys[] = {
    "version_manifest", "game_data",        "libraries",      "resources",          "java_runtime_index",
    "fabric_meta",      "quilt_meta",       "forge_maven",    "neoforge_maven",     "microsoft_login",
    "live_login",       "xbox_user_auth",   "xsts_auth",      "minecraft_services", "authlib_injector",
    "curseforge_api",   "curseforge_media", "modrinth_api",   "modrinth_cdn",       "mod_mirror",
    "varnel_storage",   "varnel_releases",  "cadeno_releases"};

std::string read_source_file(const fs::path& relative) {
  auto text = tovel::core::read_file(fs::path(TOVEL_SOURCE_DIR) / relative);
  if (!text) throw std::runtime_error("cannot read " + relative.string());
  return *text;
}

// `key = "value"` lines of a fake's settings, into `settings`.
void merge_settings(std::map<std::string, std::string>& settings, const std::string& toml) {
  std::istringstream lines(toml);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find(" = \"");
    if (eq == std::string::npos || line.back() != '"') continue;
    settings[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
  }
}

// Small answers of the four loader services, enough for the version lists.
std::unique_ptr<FakeService> loader_services() {
  auto s = std::make_unique<FakeService>();
  s->on("GET", "/net/minecraftforge/forge/maven-metadata.json",
        Reply{200, R"({"1.20.4":["1.20.4-49.0.30","1.20.4-49.0.31"],"1.20.1":["1.20.1-47.2.0"]})"});
  s->on("GET", "/api/maven/versions/releases/net/neoforged/neoforge", Reply{200, R"({"versions":["20.4.237"]})"});
  s->on("GET", "/api/maven/versions/releases/net/neoforged/forge", Reply{200, R"({"versions":["47.1.79"]})"});
  // Entries as complete as the services send them: the launcher reads them strictly.
  s->fallback([](const RecordedRequest& r) {
    constexpr const char* kMeta =
        R"("launcherMeta":{{"version":1,"libraries":{{"client":[],"common":[],"server":[]}},"mainClass":{{"client":"{}"}}}})";
    if (r.path.starts_with("/v2/versions/loader/")) {
      auto game = r.path.substr(std::string_view("/v2/versions/loader/").size());
      return Reply{
          200,
          fmt::format(R"([{{"loader":{{"separator":".","build":1,"maven":"net.fabricmc:fabric-loader:0.15.7",)"
                      R"("version":"0.15.7","stable":true}},"intermediary":{{"maven":"net.fabricmc:intermediary:{0}",)"
                      R"("version":"{0}","stable":true}},{1}}}])",
                      game, fmt::format(fmt::runtime(kMeta), "net.fabricmc.loader.impl.launch.knot.KnotClient"))};
    }
    if (r.path.starts_with("/v3/versions/loader/")) {
      return Reply{200,
                   fmt::format(R"([{{"loader":{{"separator":".","build":1,"maven":"org.quiltmc:quilt-loader:0.15.7",)"
                               R"("version":"0.15.7"}},{}}}])",
                               fmt::format(fmt::runtime(kMeta), "org.quiltmc.loader.impl.launch.knot.KnotClient"))};
    }
    return Reply{404, R"({"error":"not found"})"};
  });
  return s;
}

// The update service, speaking HTTPS with the certificate of a throw-away authority, offering version
// 9.9.9 on every channel: "stable" sends a well-signed package in about two seconds, "beta" one whose
// signature belongs to other bytes, "nightly" the same package a piece a second (time to cancel it).
// The package is a script that writes the arguments it was started with into `restarted` beside itself.
//
// `folder` receives what the bridge needs to speak to it (see TOVEL_BRIDGE_UPDATE_TEST in app/startup.hpp):
// the authority as `ca.pem`, the release key as `release-key.pub`, and `tovel-launcher`, the stand-in
// program an update replaces.
std::unique_ptr<FakeService> update_service(const fs::path& folder) {
  const auto& ca = throwaway_ca();
  ReleaseKey key;
  std::string package = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/restarted\"\n";
  package += "# " + std::string(2 * 1024 * 1024, 'x') + "\n";  // enough bytes for the progress to show
  std::string good = key.sign(package);
  std::string forged = key.sign("other bytes");

  fs::create_directories(folder);
  fs::copy_file(ca.ca_file(), folder / "ca.pem", fs::copy_options::overwrite_existing);
  if (!tovel::core::write_file_atomic(folder / "release-key.pub", key.public_file()) ||
      !tovel::core::write_file_atomic(folder / "tovel-launcher", "old build", 0755)) {
    throw std::runtime_error("cannot write " + folder.string());
  }

  auto s = std::make_unique<FakeService>(ca);
  auto base = s->base_url();
  s->fallback([base, package, good, forged](const RecordedRequest& r) {
    for (std::string channel : {"stable", "beta", "nightly"}) {
      if (r.path.starts_with("/v1/" + channel + "/")) {
        Json offer = {{"version", "9.9.9"},
                      {"date", "2026-12-01T12:00:00Z"},
                      {"notes", "Faster start.\nNew backgrounds."},
                      {"url", base + "/package/" + channel},
                      {"signature", channel == "beta" ? forged : good}};
        return Reply{200, offer.dump()};
      }
      if (r.path == "/package/" + channel) {
        Reply reply{200, package};
        reply.content_type = "application/octet-stream";
        reply.trickle_bytes = 64 * 1024;
        reply.trickle_pause = channel == "nightly" ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(60);
        return reply;
      }
    }
    return Reply{404, R"({"error":"not found"})"};
  });
  return s;
}

volatile sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

int usage() {
  std::fputs("usage: tovel-fakes [--out FILE] {vendor|loaders|repositories|signin|update}...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> out;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "vendor" || arg == "loaders" || arg == "repositories" || arg == "signin" || arg == "update") {
      names.push_back(arg);
    } else {
      return usage();
    }
  }

  std::optional<TempDir> temp;
  if (!out) {
    temp.emplace();
    out = temp->path() / "endpoints.toml";
  }

  FakeService nowhere;
  nowhere.fallback([](const RecordedRequest&) { return Reply{404, R"({"error":"no fake serves this host"})"}; });
  std::map<std::string, std::string> settings;
  for (const char* key : kAddressKeys) settings[key] = nowhere.base_url();
  Json details = {{"nowhere", nowhere.base_url()}};

  std::unique_ptr<FakeVendor> vendor;
  std::unique_ptr<FakeService> loaders;
  std::unique_ptr<FakeModRepositories> repositories;
  std::unique_ptr<RepositoryBrowsing> browsing;
  std::unique_ptr<FakeMicrosoft> microsoft;
  std::unique_ptr<FakeYggdrasil> yggdrasil;
  std::unique_ptr<FakeService> updates;
  try {
    for (const auto& name : names) {
      if (name == "vendor" && !vendor) {
        vendor = std::make_unique<FakeVendor>(
            read_source_file("lib/install/tests/data/version_manifest_v2.json"),
            std::map<std::string, std::string>{{"1.20.4", read_source_file("lib/install/tests/data/1.20.4.json")}});
        merge_settings(settings, vendor->endpoints_toml());
        details["vendor"] = vendor->base_url();
      } else if (name == "loaders" && !loaders) {
        loaders = loader_services();
        for (const char* key : {"fabric_meta", "quilt_meta", "forge_maven", "neoforge_maven"}) {
          settings[key] = loaders->base_url();
        }
        details["loaders"] = loaders->base_url();
      } else if (name == "repositories" && !repositories) {
        repositories = std::make_unique<FakeModRepositories>();
        serve_mod_catalogue(*repositories, {}, {});
        merge_settings(settings, repositories->endpoints_toml());
        browsing = std::make_unique<RepositoryBrowsing>(
            *repositories, read_source_file("lib/content/tests/data/saves/sample-map/icon.png"));
        settings["modrinth_cdn"] = settings["curseforge_media"] = browsing->cdn.base_url();
        details["repositories"] = {{"mirror", repositories->mirror.base_url()},
                                   {"curseforge_api_key", repositories->api_key},
                                   {"requests", browsing->log.base_url() + "/requests"}};
      } else if (name == "signin" && !microsoft) {
        microsoft = std::make_unique<FakeMicrosoft>();
        yggdrasil = std::make_unique<FakeYggdrasil>();
        yggdrasil->add_profile("0f9a4c3be1d24d7c9d1c8c1a1a2b3c4d", "Steve");
        yggdrasil->add_user("steve@example.test", "secret", {"0f9a4c3be1d24d7c9d1c8c1a1a2b3c4d"});
        // A user with two profiles and none selected: the interface lets the player choose.
        yggdrasil->add_profile("7d3e2f1a0b9c48d7a6e5f4c3b2a19087", "Alex");
        yggdrasil->add_user("alex@example.test", "secret",
                            {"0f9a4c3be1d24d7c9d1c8c1a1a2b3c4d", "7d3e2f1a0b9c48d7a6e5f4c3b2a19087"});
        merge_settings(settings, microsoft->endpoints_toml());
        details["yggdrasil_api_root"] = yggdrasil->api_root();
      } else if (name == "update" && !updates) {
        auto folder = out->parent_path() / "update";
        updates = update_service(folder);
        details["update"] = {{"base", updates->base_url()}, {"folder", folder.string()}};
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovel-fakes: %s\n", e.what());
    return 1;
  }

  std::string toml;
  for (const auto& [key, value] : settings) toml += fmt::format("{} = \"{}\"\n", key, value);
  std::error_code made;
  fs::create_directories(out->parent_path(), made);
  if (!tovel::core::write_file_atomic(*out, toml) ||
      !tovel::core::write_file_atomic(out->parent_path() / "fakes.json", details.dump(2))) {
    std::fprintf(stderr, "tovel-fakes: cannot write %s\n", out->c_str());
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::printf("%s\n", out->c_str());
  std::fflush(stdout);

  // Serves until standard input reaches its end (the test that started us is gone) or a signal arrives.
  while (!stopping) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 200) > 0) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  return 0;
}
