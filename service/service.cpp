/*
 * Builds the service's state from its settings and carries out the work that spans several stores:
 * starting a play-test, deleting one and summarising a recording. Construction prepares the data
 * folder, opens and migrates the database, then sets up the signing key and the recording store,
 * each step relying on the ones before. The play-test's id ties the rest together: launch tokens,
 * upload addresses, stored streams and summaries are all looked up by it.
 */
#include "service.h"

#include "disk_recording_store.h"
#include "s3_recording_store.h"

#include <chrono>
#include <stdexcept>

namespace vantorix::service {
namespace {

// The folder holds the secret, the password hashes and the recordings: owner
// only, also when it was made by hand.
const Settings& prepareDataDir(const Settings& settings) {
  std::error_code error;
  std::filesystem::create_directories(settings.dataDir, error);
  // The folder's presence decides, not `error`: one that already exists is fine, while a plain
  // file of that name is refused.
  if (!std::filesystem::is_directory(settings.dataDir)) {
    throw std::runtime_error("cannot create the data folder " + settings.dataDir.string());
  }
  std::filesystem::permissions(settings.dataDir, std::filesystem::perms::owner_all, error);
  if (error) {
    throw std::runtime_error("cannot make the data folder " + settings.dataDir.string() +
                             " owner-only: " + error.message());
  }
  // Handed back so that the constructor can nest this call inside openDatabase, which puts the
  // folder in place before the database is opened.
  return settings;
}

std::unique_ptr<RecordingStore> openRecordingStore(const Settings& settings,
                                                   const UploadStore& uploads,
                                                   const UploadSigner& signer) {
  if (settings.store != "s3") {
    return std::make_unique<DiskRecordingStore>(uploads, signer, settings.effectiveBaseUrl());
  }
  // Exactly 604800 seconds still passes; 604801 stops the service from opening.
  if (settings.uploadLifetimeSeconds > SigV4Signer::kMaxExpiresSeconds) {
    throw std::runtime_error("the upload lifetime is at most 604800 seconds (7 days) with an "
                             "object store");
  }
  if (settings.s3Endpoint.empty() || settings.s3Bucket.empty()) {
    throw std::runtime_error("the object store needs --s3-endpoint and --s3-bucket");
  }
  SigV4Credentials credentials;
  // A named credentials file wins over the key pair, which counts only when both halves are set.
  if (!settings.s3CredentialsFile.empty()) {
    credentials = S3RecordingStore::readCredentialsFile(settings.s3CredentialsFile);
  } else if (!settings.s3AccessKey.empty() && !settings.s3SecretKey.empty()) {
    credentials = {settings.s3AccessKey, settings.s3SecretKey};
  } else {
    throw std::runtime_error(
        "no credentials for the object store: set --s3-credentials-file, or "
        "VANTORIX_SERVICE_S3_ACCESS_KEY and VANTORIX_SERVICE_S3_SECRET_KEY");
  }
  try {
    return std::make_unique<S3RecordingStore>(
        S3Location{settings.s3Endpoint, settings.s3Region, settings.s3Bucket, settings.s3Prefix},
        std::move(credentials));
  } catch (const std::invalid_argument& e) {
    // Rethrown because the constructor promises std::runtime_error for settings it cannot use.
    throw std::runtime_error(e.what());
  }
}

std::unique_ptr<Database> openDatabase(const Settings& settings) {
  auto db = Database::open(settings.databaseLocation());
  db->migrate();
  return db;
}

// With PostgreSQL the instances share their key through it, unless a file is named.
UploadSigner openSigner(const Settings& settings, Database& db) {
  if (settings.secretFile.empty() && db.kind() == Database::Kind::postgres) {
    return UploadSigner::fromDatabase(db);
  }
  return UploadSigner::fromKeyFile(settings.effectiveSecretFile());
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order here. Moving a
// declaration there could hand a store an unopened database, or the recording store an unbuilt
// signer. `settings` is moved from at once, so later initialisers read `_settings`.
Service::Service(Settings settings)
    : _settings(std::move(settings)),
      _db(openDatabase(prepareDataDir(_settings))),
      _players(*_db),
      _tokens(*_db),
      _playtests(*_db),
      _summaries(*_db),
      _signer(openSigner(_settings, *_db)),
      _uploads(_settings.uploadDir()),
      _recordings(openRecordingStore(_settings, _uploads, _signer)) {}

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
  // One reading serves the row, the token and both addresses, so their lifetimes count from the
  // same second: at 1000 with a token lifetime of 3600, the token expires at 4600.
  std::int64_t now = nowSeconds();
  PlaytestStart start;
  start.playtest = _playtests.create(player->id, now);
  start.launchToken =
      _tokens.issue(player->id, now + _settings.tokenLifetimeSeconds, start.playtest.id);
  const std::int64_t lifetime = _settings.uploadLifetimeSeconds;
  start.gameEventUrl = _recordings->uploadUrl(start.playtest.id, "game", now, lifetime);
  start.inputEventUrl = _recordings->uploadUrl(start.playtest.id, "input", now, lifetime);
  start.recordingStartedAtMs = nowMilliseconds();
  return start;
}

void Service::deletePlaytest(std::string_view id) {
  // The id's form is checked first, so a malformed one never reaches the database or the recording
  // store.
  if (!UploadStore::isValidPlaytestId(id) || !_playtests.find(id)) {
    throw std::runtime_error("no playtest " + std::string(id));
  }
  // Tokens and the row go first: from then on nothing admits the player
  // for it and no upload to it is taken, so no file comes back.
  _tokens.revokeForPlaytest(id);
  _playtests.remove(id, nowSeconds());
  for (const char* stream : {"game", "input"}) {
    _recordings->remove(id, stream);
  }
}

bool Service::summarise(std::string_view playtest, std::string_view stream) {
  auto version = _recordings->version(playtest, stream);
  // An empty tag proves nothing about the content, so such a recording is read every time.
  if (!version || (!version->tag.empty() && version->tag == _summaries.tagOf(playtest, stream))) {
    return false;
  }
  auto reader = _recordings->open(playtest, stream);
  if (!reader) {
    return false;
  }
  RecordingSummary summary = RecordingSummary::of(
      stream,
      [&reader](std::uint64_t offset, char* data, std::size_t length) {
        return reader->read(offset, data, length);
      },
      reader->size());
  // The tag was taken before the file was opened. If an upload lands in between, the summary
  // carries the older tag, the next call sees a mismatch and reads again; a tag taken afterwards
  // could mark unread content as summarised.
  summary.tag = version->tag;
  summary.lastUploadAt = version->lastUploadAt;
  summary.summarisedAt = nowSeconds();
  _summaries.record(playtest, summary);
  return true;
}

}  // namespace vantorix::service
