#include "service.h"

#include "disk_recording_store.h"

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
      _uploads(_settings.uploadDir()),
      _recordings(std::make_unique<DiskRecordingStore>(_uploads, _signer,
                                                       _settings.effectiveBaseUrl())) {}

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
  const std::int64_t lifetime = _settings.uploadLifetimeSeconds;
  start.gameEventUrl = _recordings->uploadUrl(start.playtest.id, "game", now, lifetime);
  start.inputEventUrl = _recordings->uploadUrl(start.playtest.id, "input", now, lifetime);
  start.recordingStartedAtMs = nowMilliseconds();
  return start;
}

}  // namespace vantorix::service
