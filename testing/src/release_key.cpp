/*
 * Makes a minisign key pair and signs byte strings with it by running the minisign program. A
 * failed run, or a result file that cannot be read, becomes an exception.
 */
#include "tovel/testing/release_key.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/testing/desktop_session.hpp"

namespace tovel::testing {

namespace {
std::string read_or_throw(const std::filesystem::path& file) {
  auto bytes = core::read_file(file);
  if (!bytes) throw std::runtime_error("cannot read " + file.string());
  return *bytes;
}
}  // namespace

ReleaseKey::ReleaseKey() {
  // -W leaves the secret key without a password, so neither this run nor signing stops to ask for
  // one.
  auto r = run({"minisign", "-G", "-W", "-f", "-p", pub().string(), "-s", sec().string()});
  if (r.exit_code != 0) throw std::runtime_error("minisign -G failed: " + r.output);
}

std::string ReleaseKey::public_file() const { return read_or_throw(pub()); }

std::string ReleaseKey::pubkey_config() const { return core::base64_encode(public_file()); }

std::string ReleaseKey::sign(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
  // The names are fixed, so each call overwrites the files of the last one and calls on one key
  // must not overlap.
  auto file = dir_.path() / "package";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // minisign reads them.
  std::ofstream(file, std::ios::binary) << bytes;
  std::vector<std::string> argv{"minisign", "-S",           "-s", sec().string(),
                                "-m",       file.string(),  "-x", (dir_.path() / "package.minisig").string(),
                                "-t",       trusted_comment};
  if (legacy) argv.push_back("-l");
  auto r = run(argv);
  if (r.exit_code != 0) throw std::runtime_error("minisign -S failed: " + r.output);
  return read_or_throw(dir_.path() / "package.minisig");
}

}  // namespace tovel::testing
