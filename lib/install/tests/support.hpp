/*
 * Builds a local fake vendor from the manifest and version JSON in the test data folder, and turns
 * its URLs into the hosts that the install functions take, so tests fetch from it and not from the
 * network.
 */
#pragma once
// The fake vendor serving the real 1.20.4 metadata, for the install tests.

#include <filesystem>
#include <memory>
#include <string>

#include "tovel/core/atomic_file.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/testing/fake_vendor.hpp"

namespace tovel::install::test {

inline std::string data_file(const std::string& name) {
  auto text = core::read_file(std::filesystem::path(TOVEL_TEST_DATA) / name);
  // Throwing stops the test at once, naming the file.
  if (!text) throw std::runtime_error("missing test data " + name);
  return *text;
}

inline std::unique_ptr<testing::FakeVendor> vendor_1_20_4(testing::VendorFileSizes sizes = {}) {
  return std::make_unique<testing::FakeVendor>(data_file("version_manifest_v2.json"),
                                               std::map<std::string, std::string>{{"1.20.4", data_file("1.20.4.json")}},
                                               sizes);
}

inline VendorHosts hosts_of(const testing::FakeVendor& vendor) {
  // The vendor must outlive any use of these hosts.
  return {vendor.manifest_url(), vendor.data_url(), vendor.assets_url()};
}

}  // namespace tovel::install::test
