#pragma once
// Read-only files and folders mean nothing to root, and CI runs as root: a
// test of them runs its body in a child process that has dropped to an
// unprivileged user (nobody) first. Run as another user, the child simply
// keeps that user.

#include <filesystem>
#include <functional>
#include <string>

namespace tovel::testing {

// Gives `tree` (recursively) to the user the child runs as, then runs `body`
// in the child. `body` answers what went wrong, or an empty text; a child that
// crashes or hangs past `seconds` answers that too.
std::string run_unprivileged(const std::filesystem::path& tree, const std::function<std::string()>& body,
                             int seconds = 20);

}  // namespace tovel::testing
