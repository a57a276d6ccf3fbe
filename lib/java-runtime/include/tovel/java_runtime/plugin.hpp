#pragma once
// The `java-runtime` plugin: cmd_scan_java.

#include "tovel/core/plugin.hpp"

namespace tovel::java_runtime {

core::Plugin make_plugin();

}  // namespace tovel::java_runtime
