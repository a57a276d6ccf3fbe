#pragma once
// The `java-runtime` plugin: cmd_scan_java.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::java_runtime {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::java_runtime
