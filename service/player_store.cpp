#include "player_store.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "random_text.h"

namespace vantorix::service {
namespace {

// Argon2id at the usual recommendation: 19 MiB, two passes.
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemory = 19 * 1024 * 1024;
// Each hash holds its memory while it runs, so at most this many run at once
// and the rest wait their turn: the service's memory stays bounded however
// many logins arrive together.
constexpr int kConcurrentHashes = 2;

// Holds one of the process-wide hash slots from construction to destruction, so an exception
// thrown while hashing also gives the slot back.
class HashTurn {
 public:
  HashTurn() {
    std::unique_lock lock(mutex());
    freed().wait(lock, [] { return running() < kConcurrentHashes; });
    ++running();
  }
  ~HashTurn() {
    {
      // The inner scope releases the lock before the notification, so the woken thread can take it
      // at once.
      std::lock_guard lock(mutex());
      --running();
    }
    freed().notify_one();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& freed() {
    static std::condition_variable c;
    return c;
  }
  static int& running() {
    static int n = 0;
    return n;
  }
};

// The result is text that carries its own salt and cost settings, so checking it later needs
// nothing else.
std::string hashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  HashTurn turn;
  if (crypto_pwhash_str(hash, password.data(), password.size(), kHashPasses, kHashMemory) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return hash;
}

// A hash of a random password, checked against when the name is unknown.
const std::string& decoyHash() {
  static const std::string hash = hashPassword(RandomText::hex(16));
  return hash;
}

}  // namespace

PlayerStore::PlayerStore(Database& db) : _db(db) { RandomText::initialise(); }

Player PlayerStore::add(std::string_view name, std::string_view password) {
  if (name.empty() || name.size() > kMaxNameLength) {
    throw std::invalid_argument("a player name has 1 to 128 bytes");
  }
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and taken for control
  // characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      throw std::invalid_argument("a player name has no control characters");
    }
  }
  if (password.empty() || password.size() > kMaxPasswordLength) {
    throw std::invalid_argument("a password has 1 to 1024 bytes");
  }
  if (find(name)) {
    throw std::runtime_error("a player with this name exists already");
  }
  // Each byte becomes two characters, so 12 random bytes fill the 24 of an id.
  Player player{RandomText::hex(kIdLength / 2), std::string(name)};
  _db.prepare("INSERT INTO players (id, name, password_hash) VALUES (?1, ?2, ?3)")
      .bind(1, player.id)
      .bind(2, player.name)
      .bind(3, hashPassword(password))
      .step();
  return player;
}

std::optional<Player> PlayerStore::find(std::string_view name) {
  auto statement = _db.prepare("SELECT id, name FROM players WHERE name = ?1");
  statement.bind(1, name);
  if (!statement.step()) {
    return std::nullopt;
  }
  return Player{statement.text(0), statement.text(1)};
}

std::optional<Player> PlayerStore::findById(std::string_view id) {
  auto statement = _db.prepare("SELECT id, name FROM players WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) {
    return std::nullopt;
  }
  return Player{statement.text(0), statement.text(1)};
}

std::vector<Player> PlayerStore::list() {
  auto statement = _db.prepare("SELECT id, name FROM players ORDER BY name");
  std::vector<Player> players;
  while (statement.step()) {
    players.push_back({statement.text(0), statement.text(1)});
  }
  return players;
}

void PlayerStore::remove(std::string_view name) {
  auto player = find(name);
  if (!player) {
    throw std::runtime_error("no player named " + std::string(name));
  }
  std::int64_t playtests = 0;
  {
    auto count = _db.prepare("SELECT COUNT(*) FROM playtests WHERE player_id = ?1");
    count.bind(1, player->id).step();
    playtests = count.integer(0);
  }
  if (playtests > 0) {
    throw std::runtime_error("player " + player->name + " still has " + std::to_string(playtests) +
                             (playtests == 1 ? " play-test" : " play-tests") +
                             "; delete them first (playtest list --player NAME, playtest delete ID)");
  }
  _db.prepare("DELETE FROM launch_tokens WHERE player_id = ?1").bind(1, player->id).step();
  _db.prepare("DELETE FROM players WHERE id = ?1").bind(1, player->id).step();
  _db.ownChangeCommitted();
}

bool PlayerStore::checkPassword(std::string_view name, std::string_view password) {
  if (password.size() > kMaxPasswordLength) {
    return false;
  }
  std::string hash;
  {
    auto statement = _db.prepare("SELECT password_hash FROM players WHERE name = ?1");
    statement.bind(1, name);
    if (statement.step()) {
      hash = statement.text(0);
    }
  }
  bool known = !hash.empty();
  const std::string& against = known ? hash : decoyHash();
  // Taken only after decoyHash() has returned: that call may need a turn itself, and waiting for
  // it while holding one could block for ever.
  HashTurn turn;
  bool matches = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
  return known && matches;
}

}  // namespace vantorix::service
