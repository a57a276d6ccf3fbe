/*
 * Builds the ordered word list that starts the game in Java: JVM options first, then the main
 * class, then the game's own arguments. build_launch_arguments drives the work and takes the
 * classpath from build_classpath, which also unpacks native jars along the way. A call therefore
 * changes the disk: it creates the natives directory, fills it, and writes a log4j2.xml where none
 * exists. Version-supplied arguments go through substitute_placeholders with one of two maps, so a
 * JVM argument can't use a game placeholder such as auth_uuid.
 */
#include "tovel/launch/arguments.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

#include <fmt/format.h>
#include <fmt/std.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/version/library.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;
using Kind = LaunchError::Kind;

// Works in one pass from left to right and does not scan inserted values again, so a value that
// itself holds ${x} stays as it is. An unknown name loses its wrapping but keeps its text: without
// an entry for foo, "a${foo}b" becomes "afoob". An opening without a closing brace ends the scan,
// and the rest is copied unchanged.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto start = text.find("${", i);
    if (start == std::string_view::npos) break;
    auto end = text.find('}', start + 2);
    if (end == std::string_view::npos) break;
    auto name = text.substr(start + 2, end - start - 2);
    // The name may not run over a line end.
    if (name.find('\n') != std::string_view::npos) {
      // Copies up to and including the dollar sign and resumes at the brace, so a well-formed
      // placeholder later in the rejected span is still found.
      out.append(text.substr(i, start + 1 - i));
      i = start + 1;
      continue;
    }
    out.append(text.substr(i, start - i));
    auto it = map.find(std::string(name));
    out.append(it == map.end() ? name : std::string_view(it->second));
    i = end + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Turns a zip entry name into a relative path without parent steps, or nothing if the name is
// absolute, has a drive prefix, contains ".." or leaves no parts. Backslashes become slashes first
// so that both separators meet the same checks. For example "a\b//./c.so" gives a/b/c.so, while
// "a/../c.so" and "C:c.so" give nothing.
std::optional<fs::path> native_entry_path(std::string_view name) {
  std::string n(name);
  for (auto& c : n) {
    if (c == '\\') c = '/';
  }
  if (n.empty() || n.front() == '/') return std::nullopt;
  if (n.size() >= 2 && n[1] == ':') return std::nullopt;
  fs::path rel;
  std::size_t pos = 0;
  // The bound includes n.size() so that a trailing slash yields one last empty part, which is
  // skipped. Without a further slash, pos ends at n.size() + 1 and the loop stops.
  while (pos <= n.size()) {
    auto slash = n.find('/', pos);
    if (slash == std::string::npos) slash = n.size();
    auto part = std::string_view(n).substr(pos, slash - pos);
    if (part == "..") return std::nullopt;
    // Catches a drive prefix behind skipped parts, as in "./C:/x", where the test on the second
    // character sees a slash. Once a part has been kept, a colon is accepted, so "a/b:c" passes.
    if (part.find(':') != std::string_view::npos && rel.empty()) return std::nullopt;
    if (!part.empty() && part != ".") rel /= part;
    pos = slash + 1;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

namespace {

struct ZipCloser {
  // The archive is only read, so discarding it frees the handle without trying to write anything
  // back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Takes the last error stored in the archive, so it must run before another libzip call on the
// same archive can replace that error.
LaunchError zip_failure(zip_t* archive) {
  return LaunchError::of(Kind::DecompressionFailed, zip_error_strerror(zip_get_error(archive)));
}

// Streams one entry to target in pieces of 64 KiB. The first error wins, and a failure midway
// leaves the partly written file in place.
std::expected<void, LaunchError> write_entry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
  if (!in) return std::unexpected(zip_failure(archive));
  std::error_code ec;
  // Unlinking first gives the new file its own inode: a link at target is dropped instead of
  // followed, and a running game that has the old library mapped keeps its content. The error is
  // ignored because the open below fails if something unusable is still there.
  fs::remove(target, ec);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(LaunchError::io({errno, std::generic_category()}));
  char buffer[1 << 16];
  std::expected<void, LaunchError> result;
  while (true) {
    auto n = zip_fread(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      result =
          std::unexpected(LaunchError::of(Kind::DecompressionFailed, zip_error_strerror(zip_file_get_error(in.get()))));
      break;
    }
    if (n == 0) break;
    // write may accept fewer bytes than offered, so done advances by what was taken and the rest
    // is offered again. An interrupted call is repeated without moving done.
    for (zip_int64_t done = 0; done < n;) {
      auto w = ::write(fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        result = std::unexpected(LaunchError::io({errno, std::generic_category()}));
        break;
      }
      done += w;
    }
    // The break after a failed write leaves just the inner loop; this one stops the reading as
    // well.
    if (!result) break;
  }
  // The descriptor is closed on success and failure alike. A close error counts only if nothing
  // failed earlier, so it can't hide the first cause.
  if (::close(fd) != 0 && result) result = std::unexpected(LaunchError::io({errno, std::generic_category()}));
  return result;
}

}  // namespace

// Entries are handled in archive order, so a later duplicate name replaces the earlier file. A
// refused name is logged and skipped, but a read or write failure ends the call and leaves the
// files already unpacked. A jar that cannot be opened gives success with nothing unpacked.
std::expected<void, LaunchError> extract_native_jar(const fs::path& jar, const fs::path& natives_dir) {
  log::info("launch::arguments", "Unzip native library {:?} to {:?}", jar.string(), natives_dir.string());
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(jar.c_str(), ZIP_RDONLY, &err));
  if (!archive) return {};
  auto count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) return std::unexpected(zip_failure(archive.get()));
    std::string_view name(raw);
    auto rel = native_entry_path(name);
    if (!rel) {
      log::warn("launch::arguments", "Skipping unsafe native entry {:?} in {:?}", std::string(name), jar.string());
      continue;
    }
    auto target = natives_dir / *rel;
    std::error_code ec;
    // A directory entry is known by its trailing separator, which has to be tested on the raw name
    // because rel no longer has it.
    if (name.ends_with('/') || name.ends_with('\\')) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(LaunchError::io(ec));
      continue;
    }
    // An archive need not list a directory before the files in it, so the parent is created here.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(LaunchError::io(ec));
    if (auto w = write_entry(archive.get(), static_cast<zip_uint64_t>(i), target); !w) return w;
  }
  return {};
}

fs::path client_jar_path(const fs::path& versions, std::string_view id) {
  return versions / id / (std::string(id) + ".jar");
}

// The order is libraries as listed, then the extra text, then the client jar; Java searches the
// classpath in that order, so earlier entries win for a duplicate class. Native libraries are
// unpacked into natives_dir and do not become entries.
std::expected<std::vector<fs::path>, LaunchError> build_classpath(const version::ResolvedVersion& version,
                                                                  const version::GameDirectories& dirs,
                                                                  const fs::path& natives_dir,
                                                                  std::string_view extra_class_paths) {
  std::vector<fs::path> entries;
  for (const auto& lib : version.libraries) {
    auto path = dirs.libraries / lib.path;
    if (lib.kind == version::LibraryKind::Native) {
      if (auto x = extract_native_jar(path, natives_dir); !x) return std::unexpected(x.error());
    } else {
      entries.push_back(path);
    }
  }
  // The whole text becomes one entry, so several paths must already be joined with the separator
  // of the target system.
  if (!extra_class_paths.empty()) entries.emplace_back(extra_class_paths);
  // The client jar belongs to the last name in inherits. With inherits holding A and B the entry
  // is versions/B/B.jar; with an empty list the version's own id is used.
  const std::string& base = version.inherits.empty() ? version.id : version.inherits.back();
  if (!version::is_plain_name(base)) return std::unexpected(LaunchError::of(Kind::InvalidVersionJson, "id"));
  entries.push_back(client_jar_path(dirs.versions, base));
  return entries;
}

namespace {

std::string user_type(const account::Account& account) {
  return std::holds_alternative<account::MicrosoftAccount>(account) ? "msa" : "mojang";
}

// Each account type needs an overload in V, so adding one to the variant without extending V stops
// the build.
std::pair<std::string, core::Uuid> profile_name_uuid(const account::Account& account) {
  struct V {
    std::pair<std::string, core::Uuid> operator()(const account::MicrosoftAccount& a) const {
      return {a.profile.profile_name, a.profile.uuid};
    }
    std::pair<std::string, core::Uuid> operator()(const account::OfflineAccount& a) const { return {a.name, a.uuid}; }
    std::pair<std::string, core::Uuid> operator()(const account::YggdrasilAccount& a) const {
      return {a.profile.name, a.profile.id};
    }
  };
  return std::visit(V{}, account);
}

}  // namespace

// The options and version pointers must not be null. The position of each word matters: Java reads
// those before the main class as its own options and hands the later ones to the game. An error
// can come after files were already written, for example when assets is missing.
std::expected<std::vector<std::string>, LaunchError> build_launch_arguments(const CommandLineInputs& in) {
  const auto& opt = *in.options;
  const auto& launch = opt.launch;
  const auto& v = *in.version;
  if (!version::is_plain_name(v.id)) return std::unexpected(LaunchError::of(Kind::InvalidVersionJson, "id"));
  if (!version::is_plain_name(in.game_version))
    return std::unexpected(LaunchError::of(Kind::InvalidInstance, "Invalid instance config"));
  // The separator follows the family in the inputs, not the system this code was built for.
  const char sep = in.family == platform::OsFamily::Windows ? ';' : ':';
  std::vector<std::string> args;

  args.push_back(fmt::format("-Dminecraft.client.jar={}", client_jar_path(in.dirs.versions, in.game_version).string()));
  if (in.family == platform::OsFamily::Macos) {
    auto icon = (in.dirs.assets / "minecraft.icns").string();
    args.push_back("-Xdock:name=Minecraft");
    args.push_back(icon.find(' ') != std::string::npos ? fmt::format("-Xdock:icon=\"{}\"", icon)
                                                       : fmt::format("-Xdock:icon={}", icon));
  }
  // Zero means unset: the option is left out and the JVM chooses the size.
  if (in.memory.xmn_mib != 0) args.push_back(fmt::format("-Xmn{}M", in.memory.xmn_mib));
  if (in.memory.xmx_mib != 0) args.push_back(fmt::format("-Xmx{}M", in.memory.xmx_mib));
  if (launch.ignore_invalid_minecraft_certificates) args.push_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
  if (launch.ignore_patch_discrepancies) args.push_back("-Dfml.ignorePatchDiscrepancies=true");
  for (auto& o : gc_options(launch.gc, in.parallel_gc_threads)) args.push_back(std::move(o));

  if (const auto* y = std::get_if<account::YggdrasilAccount>(&opt.account)) {
    args.push_back(fmt::format("-javaagent:{}={}", in.authlib_injector_jar.string(), y->api_root));
    args.push_back("-Dauthlibinjector.side=client");
    if (in.yggdrasil_metadata) {
      args.push_back("-Dauthlibinjector.yggdrasil.prefetched=" + core::base64_encode(*in.yggdrasil_metadata));
    }
  }
  // HotSpot uses the last of repeated options such as -Xmx, so words placed here override the
  // memory options above.
  for (auto& w : split_words(launch.extra_jvm_args)) args.push_back(std::move(w));

  // Native jars are unpacked over what an earlier launch left.
  auto natives_dir = in.dirs.versions / v.id / "tovel-natives";
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return std::unexpected(LaunchError::io(ec));
  auto classpath = build_classpath(v, in.dirs, natives_dir, launch.extra_class_paths);
  TOVEL_TRY(classpath);
  std::string cp;
  for (const auto& e : *classpath) {
    if (!cp.empty()) cp += sep;
    cp += e.string();
  }

  // The joined classpath reaches the command line only through the classpath placeholder, so the
  // version's JVM arguments have to contain it.
  PlaceholderMap jvm{
      {"natives_directory", natives_dir.string()},
      {"launcher_name", launch.launcher_name},
      {"launcher_version", "0.0.0"},
      {"classpath", cp},
      {"version_name", v.id},
      {"library_directory", in.dirs.libraries.string()},
  };
  auto log_config = in.dirs.versions / v.id / "log4j2.xml";
  // The file is written once and then kept, so local edits survive and a changed in.logging_config
  // does not reach a version that already has one. symlink_status also counts a dangling link as
  // present.
  if (!fs::exists(fs::symlink_status(log_config, ec))) {
    if (auto w = core::write_file_atomic(log_config, in.logging_config); !w) {
      return std::unexpected(LaunchError::io(w.error()));
    }
  }
  auto client_logging = v.logging.find("client");
  if (client_logging != v.logging.end()) {
    auto text = client_logging->second.argument;
    // The search resumes behind the inserted path, so a path that itself contains the placeholder
    // cannot make the loop run forever.
    for (auto pos = text.find("${path}"); pos != std::string::npos; pos = text.find("${path}", pos)) {
      text.replace(pos, 7, log_config.string());
      pos += log_config.string().size();
    }
    args.push_back(std::move(text));
  } else {
    args.push_back(fmt::format("-Dlog4j.configurationFile={}", log_config.string()));
  }
  for (const auto& t : v.jvm_arguments) args.push_back(substitute_placeholders(t, jvm));

  args.push_back(v.main_class.value_or("net.minecraft.client.main.Main"));

  if (!v.assets) return std::unexpected(LaunchError::of(Kind::InvalidVersionJson, "assets"));
  auto [name, uuid] = profile_name_uuid(opt.account);
  // Both token entries hold the constant kAccessTokenReference, so the word list carries a
  // reference in place of the token. start_game supplies the token separately.
  PlaceholderMap game{
      {"version_name", v.id},
      {"version_type", v.type.value_or("unknown")},
      {"assets_root", in.dirs.assets.string()},
      {"game_assets", (in.dirs.assets / "virtual" / *v.assets).string()},
      {"asset_index", v.asset_index ? v.asset_index->id : *v.assets},
      {"assets_index_name", *v.assets},
      {"game_directory", in.instance_dir.string()},
      {"auth_player_name", name},
      {"auth_uuid", uuid.hyphenated()},
      {"auth_access_token", std::string(kAccessTokenReference)},
      {"auth_session", std::string(kAccessTokenReference)},
      {"user_properties", opt.user_properties},
      {"user_type", user_type(opt.account)},
      {"resolution_width", std::to_string(launch.width)},
      {"resolution_height", std::to_string(launch.height)},
  };
  for (const auto& t : v.game_arguments) args.push_back(substitute_placeholders(t, game));
  for (auto& w : split_words(launch.extra_mc_args)) args.push_back(std::move(w));

  if (launch.server) {
    args.push_back("--server");
    args.push_back(launch.server->ip);
    // A missing port and port 0 are treated alike: the option is left out.
    if (launch.server->port.value_or(0) != 0) {
      args.push_back("--port");
      args.push_back(std::to_string(*launch.server->port));
    }
  }
  // Size words are added only for a windowed game whose arguments do not yet hold the exact word
  // --width. Extra words from the user count too, but a joined form such as --width=800 is not
  // recognised.
  if (launch.fullscreen) {
    args.push_back("--fullscreen");
  } else if (std::find(args.begin(), args.end(), "--width") == args.end()) {
    args.insert(args.end(), {"--width", std::to_string(launch.width), "--height", std::to_string(launch.height)});
  }
  if (launch.is_demo) args.push_back("--demo");
  return args;
}

}  // namespace tovel::launch
