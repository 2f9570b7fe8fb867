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
#include "summary_store.h"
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
// the recordings go to. Shared by the server and the command line. Nothing
// two instances must agree on is kept here: it all lives in the database and
// the recording store.
class Service {
 public:
  // Creates the data folder (owner only) and the secret on first use, and
  // brings the database's schema up to date. Throws std::runtime_error.
  explicit Service(Settings settings);

  // Wall-clock time in Unix seconds and milliseconds.
  static std::int64_t nowSeconds();
  static std::int64_t nowMilliseconds();

  // A new play-test for the named player: a launch token and signed upload
  // addresses under the base address. Throws std::invalid_argument for an
  // unknown player.
  PlaytestStart startPlaytest(std::string_view playerName);

  // Deletes the play-test: its launch tokens stop admitting, its upload
  // addresses on this service answer 404 and its recordings leave the store.
  // Throws std::runtime_error for an unknown play-test or a store that refuses.
  void deletePlaytest(std::string_view id);
  // Reads the stream's stored file again and records its summary, unless the
  // stored version is the one already summarised. Returns whether it read.
  // Throws std::runtime_error when the store cannot be read.
  bool summarise(std::string_view playtest, std::string_view stream);

  const Settings& settings() const { return _settings; }
  PlayerStore& players() { return _players; }
  LaunchTokens& tokens() { return _tokens; }
  PlaytestStore& playtests() { return _playtests; }
  SummaryStore& summaries() { return _summaries; }
  Database& database() { return *_db; }
  UploadSigner& signer() { return _signer; }
  UploadStore& uploads() { return _uploads; }
  // Where the kit's uploads go and are read back from.
  RecordingStore& recordings() { return *_recordings; }

 private:
  Settings _settings;
  std::unique_ptr<Database> _db;
  PlayerStore _players;
  LaunchTokens _tokens;
  PlaytestStore _playtests;
  SummaryStore _summaries;
  UploadSigner _signer;
  UploadStore _uploads;
  std::unique_ptr<RecordingStore> _recordings;
};

}  // namespace vantorix::service
