#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database.h"
#include "launch_tokens.h"
#include "player_store.h"
#include "playtest_store.h"
#include "recording_store.h"
#include "settings.h"
#include "upload_signer.h"
#include "upload_store.h"

namespace vantorix::service {

// What a play-test needs to start: the token and the two upload addresses.
struct PlaytestStart {
  Playtest playtest;
  std::string launchToken;
  std::string gameEventUrl;
  std::string inputEventUrl;
  std::int64_t recordingStartedAtMs = 0;
};

// The service's state, opened from the settings: the data folder, the
// database and its stores, the upload secret, the received files and the store
// the recordings go to. Shared by the server and the command line.
class Service {
 public:
  // Creates the data folder (owner only) and the secret on first use.
  // Throws std::runtime_error.
  explicit Service(Settings settings);

  // Wall-clock time in Unix seconds and milliseconds.
  static std::int64_t nowSeconds();
  static std::int64_t nowMilliseconds();

  // A new play-test for the named player: a launch token and signed upload
  // addresses under the base address. Throws std::invalid_argument for an
  // unknown player.
  PlaytestStart startPlaytest(std::string_view playerName);

  const Settings& settings() const { return _settings; }
  PlayerStore& players() { return _players; }
  LaunchTokens& tokens() { return _tokens; }
  PlaytestStore& playtests() { return _playtests; }
  UploadSigner& signer() { return _signer; }
  UploadStore& uploads() { return _uploads; }
  // Where the kit's uploads go and are read back from.
  RecordingStore& recordings() { return *_recordings; }

 private:
  Settings _settings;
  Database _db;
  PlayerStore _players;
  LaunchTokens _tokens;
  PlaytestStore _playtests;
  UploadSigner _signer;
  UploadStore _uploads;
  std::unique_ptr<RecordingStore> _recordings;
};

}  // namespace vantorix::service
