#pragma once

#include <filesystem>
#include <string>

#include "support/temp_directory.h"

namespace vantorix::test {

// A real S3-compatible store on loopback for one test, started by
// scripts/object_store in a fresh temporary folder (start-up bounded by the
// script) and stopped, folder and all, when this goes.
class ObjectStore {
 public:
  // Throws std::runtime_error when the store does not come up.
  ObjectStore();
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  const std::string& endpoint() const { return _endpoint; }
  const std::string& region() const { return _region; }
  const std::string& bucket() const { return _bucket; }
  // Mode 0600: "access_key=…" and "secret_key=…".
  const std::filesystem::path& credentialsFile() const { return _credentialsFile; }
  const std::string& accessKey() const { return _accessKey; }
  // Made fresh by every start; tests look for it where it must never be.
  const std::string& secretKey() const { return _secretKey; }

 private:
  TempDirectory _dir;
  std::string _endpoint, _region, _bucket, _accessKey, _secretKey;
  std::filesystem::path _credentialsFile;
};

}  // namespace vantorix::test
