#include "support/object_store.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace vantorix::test {
namespace {

// The project's own script, found from this file's place in the source tree.
const std::string kScript =
    (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
     "object_store")
        .string();

// The store stops by itself should this process die before stopping it.
int run(const std::string& action, const std::filesystem::path& dir) {
  const std::string command = "OBJECT_STORE_OWNER=" + std::to_string(::getpid()) + " '" + kScript + "' " +
                              action + " '" + dir.string() + "' >/dev/null";
  return std::system(command.c_str());
}

std::map<std::string, std::string> readPairs(const std::filesystem::path& file) {
  std::map<std::string, std::string> pairs;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto equals = line.find('='); equals != std::string::npos) {
      pairs[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return pairs;
}

}  // namespace

// The folder is a member built first, so a start that throws still removes it.
ObjectStore::ObjectStore() : _dir("vantorix-store") {
  if (run("start", _dir.path()) != 0) {
    throw std::runtime_error("the object store did not start (scripts/object_store start)");
  }
  auto settings = readPairs(_dir / "store.env");
  _endpoint = settings["VANTORIX_SERVICE_S3_ENDPOINT"];
  _region = settings["VANTORIX_SERVICE_S3_REGION"];
  _bucket = settings["VANTORIX_SERVICE_S3_BUCKET"];
  _credentialsFile = settings["VANTORIX_SERVICE_S3_CREDENTIALS_FILE"];
  auto credentials = readPairs(_credentialsFile);
  _accessKey = credentials["access_key"];
  _secretKey = credentials["secret_key"];
}

ObjectStore::~ObjectStore() { run("stop", _dir.path()); }

}  // namespace vantorix::test
