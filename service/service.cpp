#include "service.h"

#include <chrono>
#include <stdexcept>

namespace vantorix::service {
namespace {

const Settings& prepareDataDir(const Settings& settings) {
  std::error_code error;
  if (std::filesystem::create_directories(settings.dataDir, error)) {
    std::filesystem::permissions(settings.dataDir, std::filesystem::perms::owner_all, error);
  }
  if (!std::filesystem::is_directory(settings.dataDir)) {
    throw std::runtime_error("cannot create the data folder " + settings.dataDir.string());
  }
  return settings;
}

}  // namespace

Service::Service(Settings settings)
    : _settings(std::move(settings)),
      _db(prepareDataDir(_settings).databaseFile()),
      _players(_db),
      _tokens(_db),
      _playtests(_db),
      _signer(UploadSigner::fromKeyFile(_settings.effectiveSecretFile())),
      _uploads(_settings.uploadDir()) {}

std::int64_t Service::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t Service::nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

PlaytestStart Service::startPlaytest(std::string_view playerName) {
  auto player = _players.find(playerName);
  if (!player) {
    throw std::invalid_argument("no player named " + std::string(playerName));
  }
  std::int64_t now = nowSeconds();
  PlaytestStart start;
  start.playtest = _playtests.create(player->id, now);
  start.launchToken = _tokens.issue(player->id, now + _settings.tokenLifetimeSeconds);
  std::string base = _settings.effectiveBaseUrl();
  std::int64_t expires = now + _settings.uploadLifetimeSeconds;
  start.gameEventUrl =
      _signer.signedUploadUrl(base, "/u/" + start.playtest.id + "/game", expires);
  start.inputEventUrl =
      _signer.signedUploadUrl(base, "/u/" + start.playtest.id + "/input", expires);
  start.recordingStartedAtMs = nowMilliseconds();
  return start;
}

}  // namespace vantorix::service
