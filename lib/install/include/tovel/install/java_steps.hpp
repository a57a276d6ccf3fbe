#pragma once
// The install task's Java steps backed by the vendor runtimes and the Java
// resolver of this build.

#include "tovel/install/install_task.hpp"

namespace tovel::install {

JavaSteps vendor_java_steps();

}  // namespace tovel::install
