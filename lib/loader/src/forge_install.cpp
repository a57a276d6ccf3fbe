// Forge: the installer jar from the Forge Maven repository, its libraries
// fetched ahead when it lists them, then the installer run without its window
// by the driver for current installers or, failing that, by the bootstrapper
// for older ones, which installs under the id the launch looks for.

#include <zip.h>

#include <memory>
#include <span>

#include "installer_run.hpp"
#include "service_url.hpp"
#include "tovel/config/download_config.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/loader/bootstrappers.hpp"
#include "tovel/version/library.hpp"
#include "tovel/version/version.hpp"

namespace tovel::loader {

namespace {

constexpr std::string_view kTarget = "install::forge";
constexpr std::string_view kBootstrapperFile = "forge-install-bootstrapper.jar";

// Reads one entry whole into memory. An archive that does not open, a missing entry, an entry of
// unknown size, one above the limit and a short read all come back as Zip errors.
std::expected<std::string, LoaderError> read_zip_entry(const std::filesystem::path& archive, const char* name) {
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!zip) {
    // Without an archive handle the text has to be made from the code zip_open left; it is copied
    // before zip_error_fini frees what it may point to.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(LoaderError::of(LoaderError::Kind::Zip, text));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(zip.get(), name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return std::unexpected(LoaderError::of(LoaderError::Kind::Zip, zip_strerror(zip.get())));
  }
  // 64 << 20 is 67108864 bytes. The check stands before the buffer is allocated, so a huge
  // declared size costs no memory.
  constexpr zip_uint64_t kMaxEntry = 64 << 20;  // a version JSON is a few kilobytes
  if (stat.size > kMaxEntry)
    return std::unexpected(LoaderError::of(LoaderError::Kind::Zip, "version.json is too large"));
  // Declared after the archive, so it is closed first when both go out of scope.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip.get(), name, 0), zip_fclose);
  if (!file) return std::unexpected(LoaderError::of(LoaderError::Kind::Zip, zip_strerror(zip.get())));
  std::string bytes(stat.size, '\0');
  // zip_fread answers -1 on failure and fewer bytes on an early end; neither equals the stated
  // size.
  if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    return std::unexpected(LoaderError::of(LoaderError::Kind::Zip, zip_file_strerror(file.get())));
  }
  return bytes;
}

// Fetches the libraries the installer's own version JSON names, so the
// installer finds them in place instead of downloading them one at a time.
std::expected<void, LoaderError> prefetch_forge_dependencies(const std::filesystem::path& installer,
                                                             const LoaderContext& ctx) {
  // install_forge drops this function's result, so an installer without version.json, or with one
  // that does not parse, still goes on to run.
  auto text = read_zip_entry(installer, "version.json");
  TOVEL_TRY(text);
  auto version = version::parse_version_json(*text);
  if (!version) return std::unexpected(LoaderError::json_parse(version.error().text()));
  // No library list means nothing to fetch, which counts as success.
  if (!version->libraries) return {};
  auto libraries = version::resolve_library(*version->libraries);
  if (!libraries)
    return std::unexpected(LoaderError::of(LoaderError::Kind::ResolveVersionJsonFailed, libraries.error().text()));
  std::vector<download::DownloadTask> tasks;
  for (const auto& library : *libraries) {
    // The Forge jar itself is listed without an address: the installer makes it.
    // One task without an address would fail the whole batch.
    if (library.url.empty()) continue;
    tasks.push_back({library.url, ctx.dirs.libraries / library.path, library.size,
                     library.sha1 ? download::Checksum::sha1(*library.sha1) : download::Checksum::none(),
                     download::DownloadTaskType::Libraries});
  }
  // The receiver is handed this state before download_files gets it, so it can follow the transfer
  // from the start.
  download::DownloadState state;
  if (ctx.progress.on_download) ctx.progress.on_download(LoaderProgress::Phase::PrefetchDependencies, state);
  const download::DownloadOptions options = config::download_options(ctx.download);
  auto done = download::download_files(std::move(tasks), options, state, ctx.stop);
  if (!done) return std::unexpected(from_download_error(done.error()));
  return {};
}

// Both files must exist already, as canonical fails on a missing path. The result holds absolute
// paths, for example /tmp/a.jar:/tmp/b.jar; Windows needs ';' because ':' is part of its drive
// names.
std::expected<std::string, LoaderError> forge_class_path(const std::filesystem::path& bootstrapper,
                                                         const std::filesystem::path& installer) {
  std::error_code ec;
  auto first = std::filesystem::canonical(bootstrapper, ec);
  if (ec) return std::unexpected(LoaderError::io(ec));
  auto second = std::filesystem::canonical(installer, ec);
  if (ec) return std::unexpected(LoaderError::io(ec));
#ifdef _WIN32
  constexpr char kSeparator = ';';
#else
  constexpr char kSeparator = ':';
#endif
  return first.string() + kSeparator + second.string();
}

// Makes one attempt: writes the embedded jar to the temporary folder, runs main_class with both
// jars on the class path and judges the outcome. An installer that ran but did not succeed gives
// ForgeInstallerFailed, the kind that lets install_forge try again; a failure to write or start,
// or a cancellation, keeps its own kind.
std::expected<void, LoaderError> try_forge_bootstrapper(std::span<const unsigned char> jar, std::string_view main_class,
                                                        std::vector<std::string> arguments,
                                                        const std::filesystem::path& installer,
                                                        const LoaderContext& ctx) {
  auto bootstrapper = ctx.temp / kBootstrapperFile;
  if (auto w = core::write_file_atomic(bootstrapper, {reinterpret_cast<const char*>(jar.data()), jar.size()}); !w) {
    return std::unexpected(LoaderError::io(w.error()));
  }
  auto class_path = forge_class_path(bootstrapper, installer);
  TOVEL_TRY(class_path);
  InstallerRun run;
  // Java takes what follows the class name as the program's own arguments, so they are added last.
  run.args = {"-cp", *class_path, std::string(main_class)};
  run.args.insert(run.args.end(), arguments.begin(), arguments.end());
  run.log_target = kTarget;
  // The line arrives trimmed, so "true" with a trailing carriage return matches, while a longer
  // line containing it does not.
  run.is_success = [](std::string_view line) { return line == "true"; };
  run.success_log = "Successfully ran the forge installer";
  auto outcome = run_installer(run, ctx);
  std::error_code ec;
  // Removal comes before the outcome is looked at, so the jar goes after a failed run too. remove
  // answers false without an error for a file already gone, which needs no warning.
  if (!std::filesystem::remove(bootstrapper, ec) && ec) {
    log::warn(kTarget, "Could not remove {}: {}", bootstrapper.string(), ec.message());
  }
  TOVEL_TRY(outcome);
  if (*outcome == RunOutcome::Failed) {
    log::error(kTarget, "Failed to run forge installer");
    return std::unexpected(LoaderError::of(LoaderError::Kind::ForgeInstallerFailed));
  }
  return {};
}

}  // namespace

// The download must succeed before anything runs; the prefetch may fail without ending the
// installation, and the second driver runs just when the first reports ForgeInstallerFailed.
std::expected<void, LoaderError> install_forge(std::string_view minecraft, std::string_view forge_version,
                                               const LoaderContext& ctx) {
  // Both become parts of file names and of the id the installer writes.
  if (!version::is_plain_name(minecraft) || !version::is_plain_name(forge_version)) {
    return std::unexpected(LoaderError::of(LoaderError::Kind::InvalidForgeVersion));
  }
  log::info(kTarget, "Start downloading the forge installer");
  // Minecraft 1.20.1 with Forge 47.2.0 gives "1.20.1-47.2.0" and the file name
  // forge-1.20.1-47.2.0-installer.jar.
  auto both = std::string(minecraft) + "-" + std::string(forge_version);
  auto url = service_url(ctx.hosts.forge_maven, {fixed("net"), fixed("minecraftforge"), fixed("forge"), encoded(both),
                                                 encoded("forge-" + both + "-installer.jar")});
  log::info(kTarget, "The installer url is: {}", url);
  auto installer = ctx.temp / ("forge-installer-" + std::string(forge_version) + ".jar");
  if (auto d = download_installer(url, installer, ctx); !d) return d;
  log::info(kTarget, "Downloaded forge installer");
  (void)prefetch_forge_dependencies(installer, ctx);

  const auto root = ctx.dirs.root.string();
  log::info(kTarget, "Trying Morvane forge installer driver");
  auto first = try_forge_bootstrapper(kInstallerDriverJar, kInstallerDriverClass, {root}, installer, ctx);
  auto id = forge_version_id(minecraft, forge_version);
  std::expected<void, LoaderError> second;
  // A second driver can help after an installer that ran and failed, but not when Java did not
  // start or the task was cancelled.
  const bool retry = !first && first.error().kind == LoaderError::Kind::ForgeInstallerFailed;
  if (retry) {
    log::info(kTarget, "Trying Morvane forge install bootstrapper");
    second = try_forge_bootstrapper(kBootstrapJar, kBootstrapClass, {root, id}, installer, ctx);
  }
  // The installer has to stay until here, as both attempts put it on their class path.
  std::error_code ec;
  if (!std::filesystem::remove(installer, ec) && ec) {
    log::warn(kTarget, "Could not remove {}: {}", installer.string(), ec.message());
  }
  if (first) return {};
  // Without a retry the first error goes out unchanged, such as Io or Aborted.
  if (!retry) return first;
  if (second) return {};
  // A cancellation during the second attempt stays a cancellation.
  if (second.error().kind == LoaderError::Kind::Aborted) return second;
  // Other failures of the second attempt, an Io included, are reported as ForgeInstallerFailed.
  return std::unexpected(LoaderError::of(LoaderError::Kind::ForgeInstallerFailed));
}

}  // namespace tovel::loader
