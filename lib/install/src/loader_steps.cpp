/*
 * Connects the install task to the loader library. The callable built here turns a LoaderRequest
 * into a LoaderContext, picks the install function by loader type and translates its error. While
 * that function runs, its progress callbacks write into the task's shared current event, from
 * which the page's reports are made.
 */
#include "tovel/install/loader_steps.hpp"

#include "tovel/loader/install.hpp"

namespace tovel::install {

// Kinds go across under the same names. The invalid Forge version, the two failed installers and
// the chunk length mismatch are passed on without the library's message.
InstallError from_loader_error(const loader::LoaderError& error) {
  using L = loader::LoaderError::Kind;
  using K = InstallError::Kind;
  switch (error.kind) {
    case L::Io:
      return InstallError::of(K::Io, error.message);
    case L::Network:
      return InstallError::of(K::Network, error.message);
    case L::Zip:
      return InstallError::of(K::Zip, error.message);
    case L::InvalidForgeVersion:
      return InstallError::of(K::InvalidForgeVersion);
    case L::ForgeInstallerFailed:
      return InstallError::of(K::ForgeInstallerFailed);
    case L::NeoforgeInstallerFailed:
      return InstallError::of(K::NeoforgeInstallerFailed);
    case L::InvalidVersionJson:
      return InstallError::of(K::InvalidVersionJson, error.message);
    case L::JsonParse:
      return InstallError::of(K::JsonParse, error.message);
    case L::ResolveVersionJsonFailed:
      return InstallError::of(K::ResolveVersionJsonFailed, error.message);
    case L::ChecksumMissmatch:
      return InstallError::of(K::ChecksumMissmatch, error.message);
    case L::UrlParse:
      return InstallError::of(K::UrlParse, error.message);
    case L::ChunkLengthMismatch:
      return InstallError::of(K::ChunkLengthMismatch);
    case L::Aborted:
      return InstallError::of(K::Aborted, error.message);
  }
  return InstallError::of(K::Io, error.message);
}

// The temporary folder and the hosts are moved into the callable and copied into a new context for
// each request, so one callable can serve several installs.
LoaderInstaller loader_installers(std::filesystem::path temp, loader::LoaderHosts hosts) {
  return [temp = std::move(temp),
          hosts = std::move(hosts)](const LoaderRequest& request) -> std::expected<void, InstallError> {
    loader::LoaderContext ctx;
    ctx.dirs = request.dirs;
    ctx.temp = temp;
    ctx.hosts = hosts;
    ctx.java = request.java;
    ctx.download = request.download;
    ctx.stop = request.stop;
    // The callbacks capture this copy of the shared pointer, not the request, so the event lives
    // as long as they do. A null pointer means nobody follows the progress, and both callbacks
    // then do nothing.
    auto current = request.current;
    // Any phase other than DownloadInstaller is shown as the prefetching of dependencies.
    ctx.progress.on_download = [current](loader::LoaderProgress::Phase phase, const download::DownloadState& state) {
      if (!current) return;
      set_install_progress(*current,
                           InstallEvent::install_mod_loader(phase == loader::LoaderProgress::Phase::DownloadInstaller
                                                                ? ModLoaderProgress::download_installer(state)
                                                                : ModLoaderProgress::prefetch_dependencies(state)));
    };
    ctx.progress.on_installer_line = [current](std::string_view line) {
      if (current) set_run_installer_message(*current, line);
    };
    std::expected<void, loader::LoaderError> done;
    switch (request.type) {
      case instance::ModLoaderType::Fabric:
        done = loader::install_fabric(request.game_version, request.loader_version, ctx);
        break;
      case instance::ModLoaderType::Quilt:
        done = loader::install_quilt(request.game_version, request.loader_version, ctx);
        break;
      case instance::ModLoaderType::Forge:
        done = loader::install_forge(request.game_version, request.loader_version, ctx);
        break;
      case instance::ModLoaderType::Neoforge:
        // NeoForge is installed by its loader version alone; the request's game version is not
        // passed on.
        done = loader::install_neoforge(request.loader_version, ctx);
        break;
    }
    if (!done) return std::unexpected(from_loader_error(done.error()));
    return {};
  };
}

}  // namespace tovel::install
