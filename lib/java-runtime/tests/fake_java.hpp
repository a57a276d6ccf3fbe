#pragma once
// Fake Java installations for tests: a home with bin/java as a shell script
// that prints what a real one would (or misbehaves), and an optional release file.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tovel::java_runtime::test {

// The lines `java -XshowSettings:properties -version` prints on standard error.
inline std::string property_output(const std::string& home, const std::string& version, const std::string& vendor,
                                   const std::string& arch = "amd64") {
  return "Property settings:\n    file.encoding = UTF-8\n    java.home = " + home +
         "\n    java.runtime.version = " + version + "\n    java.vendor = " + vendor +
         "\n    java.version = " + version + "\n    os.arch = " + arch + "\n\nopenjdk version \"" + version +
         "\" 2024-01-16\n";
}

inline void write_file(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// <home>/bin/java printing `stderr_text` (and `stdout_text`), after `sleep` seconds if given.
inline std::filesystem::path fake_java(const std::filesystem::path& home, const std::string& stderr_text,
                                       const std::string& stdout_text = "", const std::string& exe = "java",
                                       int sleep_secs = 0, unsigned mode = 0755) {
  std::string script = "#!/bin/sh\n";
  if (sleep_secs > 0) script += "sleep " + std::to_string(sleep_secs) + "\n";
  script += "cat <<'__OUT__'\n" + stdout_text + "__OUT__\n";
  script += "cat >&2 <<'__ERR__'\n" + stderr_text + "__ERR__\n";
  auto exe_path = home / "bin" / exe;
  write_file(exe_path, script, mode);
  return exe_path;
}

// A well-behaved fake JDK of `version`.
inline std::filesystem::path fake_jdk(const std::filesystem::path& home, const std::string& version,
                                      const std::string& vendor = "Eclipse Adoptium", const std::string& exe = "java") {
  auto path = fake_java(home, property_output(home.string(), version, vendor), "", exe);
  return path;
}

}  // namespace tovel::java_runtime::test
