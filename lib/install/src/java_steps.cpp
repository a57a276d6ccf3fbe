#include "tovel/install/java_steps.hpp"

namespace tovel::install {

JavaSteps vendor_java_steps() {
  JavaSteps steps;
  steps.install_runtime = [](const JavaRuntimeRequest&) -> std::expected<void, InstallError> {
    return std::unexpected(InstallError::of(InstallError::Kind::NoSupportedJavaRuntime));
  };
  steps.resolve = [](const JavaQuery&) -> std::expected<std::filesystem::path, InstallError> {
    return std::unexpected(InstallError::of(InstallError::Kind::NoSupportedJavaRuntime));
  };
  return steps;
}

}  // namespace tovel::install
