#pragma once
// The install task's mod-loader installers, backed by the loader library.

#include <filesystem>

#include "tovel/install/install_task.hpp"
#include "tovel/loader/error.hpp"
#include "tovel/loader/version_lists.hpp"

namespace tovel::install {

// Fabric, Quilt, Forge and NeoForge; installers are downloaded into `temp`.
LoaderInstaller loader_installers(std::filesystem::path temp, loader::LoaderHosts hosts = loader::LoaderHosts::from());

// The loader library's kinds are the install error's own, carrying the same value.
InstallError from_loader_error(const loader::LoaderError& error);

}  // namespace tovel::install
