#pragma once
// The install task's Java steps backed by the vendor runtimes and the Java
// resolver of this build.

#include "tovel/core/endpoints.hpp"
#include "tovel/install/install_task.hpp"
#include "tovel/java_runtime/error.hpp"
#include "tovel/java_runtime/vendor_runtime.hpp"

namespace tovel::install {

// Runtimes go to `runtime_root`, from the runtime index of `endpoints`; the
// resolver scans this machine beside that folder.
JavaSteps vendor_java_steps(std::filesystem::path runtime_root, const core::Endpoints& endpoints = core::endpoints());

// The resolver's failures: a file error stays one, anything else means no Java fits.
InstallError from_java_error(const java_runtime::Error& error);
InstallError from_runtime_install_error(const java_runtime::RuntimeInstallError& error);

}  // namespace tovel::install
