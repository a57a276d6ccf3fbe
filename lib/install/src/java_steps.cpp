/*
 * Connects the install task to the Java runtime library through two callables, one that installs a
 * runtime and one that finds a fitting Java. Each copies the task's request into the library's own
 * structure, makes the call and translates a failure into an InstallError.
 */
#include "tovel/install/java_steps.hpp"

#include "tovel/core/endpoints.hpp"
#include "tovel/java_runtime/resolve.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::install {

using Kind = InstallError::Kind;

// Only an I/O failure keeps its kind and message; the other kinds all become
// NoSupportedJavaRuntime, without the message.
InstallError from_java_error(const java_runtime::Error& error) {
  if (error.kind == java_runtime::ErrorKind::Io) return InstallError::io(error.message);
  return InstallError::of(Kind::NoSupportedJavaRuntime);
}

InstallError from_runtime_install_error(const java_runtime::RuntimeInstallError& error) {
  using K = java_runtime::RuntimeInstallError::Kind;
  switch (error.kind) {
    case K::Io:
      return InstallError::io(error.message);
    case K::JsonParse:
      return InstallError::json_parse(error.message);
    case K::ResolveVersionJsonFailed:
      return InstallError::of(Kind::ResolveVersionJsonFailed, error.message);
    case K::Network:
      return InstallError::network(error.message);
    case K::NoSupportedJavaRuntime:
      return InstallError::of(Kind::NoSupportedJavaRuntime);
    // A failed download may carry the engine's own error. That one is translated by
    // from_download_error, so an aborted download stays Aborted; without it only the message is
    // left, as an I/O error.
    case K::Download:
      if (error.download) return from_download_error(*error.download);
      return InstallError::io(error.message);
  }
  return InstallError::io(error.message);
}

// Both callables hold their own copies of the root, and the first also copies the index address,
// so neither depends on the endpoints object after this returns.
JavaSteps vendor_java_steps(std::filesystem::path runtime_root, const core::Endpoints& endpoints) {
  JavaSteps steps;
  steps.install_runtime = [runtime_root, index_url = endpoints.java_runtime_index](
                              const JavaRuntimeRequest& r) -> std::expected<void, InstallError> {
    java_runtime::RuntimeInstall install{.data_root = r.data_root,
                                         .runtime_root = runtime_root,
                                         .game_version = r.game_version,
                                         .download = r.download,
                                         .progress = r.progress,
                                         .platform = platform::platform_info(),
                                         .index_url = index_url,
                                         .stop = r.stop};
    if (auto done = java_runtime::install_java_runtime(install); !done) {
      return std::unexpected(from_runtime_install_error(done.error()));
    }
    return {};
  };
  steps.resolve = [runtime_root](const JavaQuery& q) -> std::expected<std::filesystem::path, InstallError> {
    java_runtime::JavaRequirement requirement;
    requirement.disabled_java_runtime = q.disabled_java_runtime;
    requirement.component = q.component;
    requirement.java_path = q.java_path;
    requirement.major_version = q.major_version;
    requirement.prefer_mojang_java = q.prefer_mojang_java;
    // The platform is asked for on each call, and only the path of the Java found goes back to the
    // task.
    auto found = java_runtime::resolve_mojang_java(
        requirement, java_runtime::ResolveContext{runtime_root, platform::platform_info(), {}});
    if (!found) return std::unexpected(from_java_error(found.error()));
    return found->path;
  };
  return steps;
}

}  // namespace tovel::install
