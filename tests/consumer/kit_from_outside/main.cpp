// The kit as a game sees it: built from the installed package, with only its
// public header, against loopback receivers that keep the bytes of every
// request. It checks four promises that only show from outside:
//   - after two runs recording to one address, the receiver holds the newer
//     recording (the second run is a second start of this program, in the
//     same documents folder);
//   - the admission callback hears only true, whatever the order in which
//     the verdicts of two checks come back;
//   - an event file in the documents folder that is a link to another file
//     is never sent, even with an outbox entry naming an address;
//   - a launch token holding blanks goes to the service as it is, and the
//     player identifier is its characters 24 to 47.
//
//   kit_from_outside WORK_DIR              runs every check, making WORK_DIR
//   kit_from_outside record DOCUMENTS BASE 1|2 [LEFTOVER]   one recording run
// Prints one line per check, "ok: ..." or "FAIL: ...", and exits 0 when all pass.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vantorix_sdk/vantorix_sdk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording_receiver.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using vantorix::VantorixSDK;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kValidatePath = "/m/launch/project/validate";

int failures = 0;

void report(bool ok, const std::string& what) {
  std::cout << (ok ? "ok: " : "FAIL: ") << what << std::endl;
  if (!ok) ++failures;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writePrivateFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::string nowMilliseconds() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string percentEncoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// An event file's name as the kit makes them: an upper-case UUID and ".evt".
std::string eventFileName() {
  std::random_device random;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string name;
  for (const int group : {8, 4, 4, 4, 12}) {
    if (!name.empty()) name += '-';
    for (int i = 0; i < group; ++i) name += digits[random() % 16];
  }
  return name + ".evt";
}

// The kit's log lines, kept for looking at.
class LogLines {
 public:
  LogLines() {
    VantorixSDK::setLogSink([this](std::string_view line) {
      std::lock_guard lock(_mutex);
      _lines.emplace_back(line);
    });
  }
  bool anyStartsWith(const std::string& prefix) const {
    std::lock_guard lock(_mutex);
    return std::any_of(_lines.begin(), _lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

// Runs the main loop until `condition` holds (true) or the timeout passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    VantorixSDK::pumpMainLoop();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// What an admission callback was called with, in order. The kit may keep
// the callback after this is gone, so what it records into is shared.
class CallbackCalls {
 public:
  vantorix::BoolCallback callback() {
    return [state = _state](bool admitted) {
      std::lock_guard lock(state->mutex);
      state->calls.push_back(admitted);
    };
  }
  std::vector<bool> calls() const {
    std::lock_guard lock(_state->mutex);
    return _state->calls;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<bool> calls;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

std::string shown(const std::vector<bool>& calls) {
  std::string text = "[";
  for (const bool call : calls) text += std::string(text.size() > 1 ? " " : "") + (call ? "true" : "false");
  return text + "]";
}

// Answers held back until the program lets them go, by key.
class Gate {
 public:
  void wait(const std::string& key) {
    std::unique_lock lock(_mutex);
    _opened.wait_for(lock, 10s, [&] { return _open.count(key) > 0; });
  }
  void open(const std::string& key) {
    {
      std::lock_guard lock(_mutex);
      _open.insert(key);
    }
    _opened.notify_all();
  }
  void closeAll() {
    std::lock_guard lock(_mutex);
    _open.clear();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _opened;
  std::set<std::string> _open;
};

// --- One recording run, a process of its own ---

std::string launchUrlRecordingTo(const std::string& address) {
  return "outside://validate?gameEventUrl=" + address + "&recordingStartedAt=" + nowMilliseconds();
}

// Run 1 records to an address that answers 500, after a file for another
// address that does too, so both stay owed when it ends. Run 2 records to the
// same address, and stays until the kit has settled what becomes of run 1's
// file there: "Not sending", or its upload, which it lets land.
int recordRun(const std::string& documents, const std::string& base, const std::string& run,
              const std::string& leftover) {
  VantorixSDK::setDocumentsDirectory(documents);
  // The kit's threads may still log while the process ends: the sink outlives them.
  LogLines& log = *new LogLines;
  auto& sdk = VantorixSDK::sharedInstance();
  sdk.initialiseOverlay(nullptr, std::nullopt);
  if (run == "1") {
    sdk.processUrlRequest(launchUrlRecordingTo(base + "/other/game"));
    sdk.emitGameEvent("run 1, other address", "e");
    const bool otherFlushed = sdk.flushEvents(5s);
    std::this_thread::sleep_for(20ms);  // a later start than the other file's
    sdk.processUrlRequest(launchUrlRecordingTo(base + "/shared/game"));
    sdk.emitGameEvent("run 1", "e");
    const bool flushed = sdk.flushEvents(5s);
    std::cout << "file " << vantorix::_gameEventFilename.get().value_or("") << std::endl;
    if (otherFlushed || flushed) {
      std::cerr << "run 1: an upload answered 500 was reported delivered\n";
      return 1;
    }
    return 0;
  }
  sdk.processUrlRequest(launchUrlRecordingTo(base + "/shared/game"));
  sdk.emitGameEvent("run 2", "e");
  sdk.emitGameEvent("run 2, again", "e");
  const bool flushed = sdk.flushEvents(5s);
  std::cout << "file " << vantorix::_gameEventFilename.get().value_or("") << std::endl;
  // A kit that kept quiet about it still has its chance to send it late.
  const bool settled = pumpUntil([&] {
    return log.anyStartsWith("SDK > Not sending " + leftover) || log.anyStartsWith("SDK > Uploading " + leftover);
  }, 3s);
  if (!settled || log.anyStartsWith("SDK > Uploading " + leftover)) std::this_thread::sleep_for(1s);
  if (!flushed) {
    std::cerr << "run 2: its own file was not delivered\n";
    return 1;
  }
  return 0;
}

// --- The checks, from the program that runs them ---

// Starts this program with `arguments`; returns its exit status and the file
// name it printed.
std::pair<int, std::string> runRecording(const std::vector<std::string>& arguments, const std::string& output) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> words;
  // A cross build's checks run under an emulator, which the child needs too.
  if (const char* emulator = std::getenv("VANTORIX_EMULATOR")) {
    std::istringstream in(emulator);
    for (std::string word; in >> word;) words.push_back(word);
  }
  words.insert(words.end(), {self, "record"});
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, ""};
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string printed = readFile(output);
  const std::size_t at = printed.find("file ");
  const std::string file = at == std::string::npos ? "" : printed.substr(at + 5, printed.find('\n', at) - at - 5);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file};
}

// What the upload receivers of the two runs do: in run 1 every upload is
// refused with 500; in run 2 the other address holds its answer until the
// shared one has taken run 2's file, so run 1's leftover for the shared
// address comes up only after the newer file is there.
struct TwoRuns {
  std::atomic<int> run{1};
  std::mutex mutex;
  std::condition_variable sharedTaken;
  bool taken = false;

  RecordingReceiver::Answer answer(const RecordingReceiver::Request& request) {
    if (run == 1) return {500, ""};
    if (request.target == "/other/game") {
      std::unique_lock lock(mutex);
      sharedTaken.wait_for(lock, 5s, [&] { return taken; });
      return {200, ""};
    }
    {
      std::lock_guard lock(mutex);
      taken = true;
    }
    sharedTaken.notify_all();
    return {200, ""};
  }
};

void checkNewestRecordingAfterTwoRuns(const std::filesystem::path& work, RecordingReceiver& receiver,
                                      TwoRuns& runs) {
  const std::filesystem::path documents = work / "two-runs";
  std::filesystem::create_directories(documents);
  runs.run = 1;
  const auto [firstStatus, firstFile] =
      runRecording({documents, receiver.base(), "1"}, work / "run-1.out");
  runs.run = 2;
  const auto [secondStatus, secondFile] =
      runRecording({documents, receiver.base(), "2", firstFile}, work / "run-2.out");
  std::string last;
  for (const auto& request : receiver.requests()) {
    if (request.method == "PUT" && request.target == "/shared/game" && request.answered) last = request.body;
  }
  const std::string newest = secondFile.empty() ? "" : readFile(documents / secondFile);
  report(firstStatus == 0 && secondStatus == 0 && !firstFile.empty() && secondFile != firstFile &&
             newest.find("run 2") != std::string::npos && last == newest,
         "after two runs the shared address holds the second run's recording (runs ended " +
             std::to_string(firstStatus) + " and " + std::to_string(secondStatus) + ", last body " +
             std::to_string(last.size()) + " bytes, second run's file " + std::to_string(newest.size()) + ")");
}

// The session service and upload receivers of the checks this program makes
// as a host of its own.
struct Session {
  std::string spacedToken;
  std::string admitted = std::string(48, 'g');
  std::string refused = std::string(48, 'r');
  Gate gate;

  RecordingReceiver::Answer answer(const RecordingReceiver::Request& request) {
    if (request.target != kValidatePath) return {200, ""};
    const std::string token = request.header("Authorization").value_or("");
    if (token != spacedToken) gate.wait(token);
    return {200, token == spacedToken || token == admitted ? R"({"valid": true})" : R"({"valid": false})"};
  }
};

// The token checks among `requests`, from the one numbered `from` on.
std::vector<RecordingReceiver::Request> checksIn(const std::vector<RecordingReceiver::Request>& requests,
                                                 std::size_t from) {
  std::vector<RecordingReceiver::Request> checks;
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].target == kValidatePath) checks.push_back(requests[i]);
  }
  return checks;
}

// Two checks are sent, the first by validate() with the token in force, the
// second by a launch URL; their verdicts are let go in the order given.
void checkAdmissionHearsOnlyTrue(RecordingReceiver& receiver, Session& session) {
  auto& sdk = VantorixSDK::sharedInstance();
  const std::string none;
  struct Case {
    const char* what;
    std::optional<std::string> first, second;
    std::vector<std::string> answered;  // the checks' tokens, in the order their verdicts come
  };
  const std::vector<Case> cases = {
      {"validate, then the launch URL's slow admitting check", std::nullopt, session.admitted,
       {none, session.admitted}},
      {"a refusal overtaken by an admission", std::nullopt, session.admitted, {session.admitted, none}},
      {"a refusal overtaken by a refusal", std::nullopt, session.refused, {session.refused, none}},
      {"a refusal, then a newer refusal", std::nullopt, session.refused, {none, session.refused}},
      {"an admission overtaken by a refusal", session.admitted, std::nullopt, {none, session.admitted}},
      {"an admission, then a newer refusal", session.admitted, std::nullopt, {session.admitted, none}},
  };
  for (const auto& c : cases) {
    session.gate.closeAll();
    const std::size_t from = receiver.requests().size();
    CallbackCalls calls;
    sdk.setAuthToken(c.first);
    sdk.validate(calls.callback());
    sdk.processUrlRequest("outside://validate?launchToken=" + percentEncoded(c.second.value_or("")));
    const bool sent =
        receiver.waitUntil([&](const auto& requests) { return checksIn(requests, from).size() == 2; }, 5s);
    for (const auto& token : c.answered) {
      session.gate.open(token);
      receiver.waitUntil([&](const auto& requests) {
        const auto checks = checksIn(requests, from);
        return std::any_of(checks.begin(), checks.end(), [&](const auto& check) {
          return check.answered && check.header("Authorization").value_or("") == token;
        });
      }, 5s);
      // Time for the kit to take the verdict before the next one comes.
      pumpUntil([] { return false; }, 50ms);
    }
    const std::size_t admitting = static_cast<std::size_t>(
        std::count(c.answered.begin(), c.answered.end(), session.admitted));
    pumpUntil([&] { return calls.calls().size() >= admitting; }, 5s);
    pumpUntil([] { return false; }, 150ms);
    const auto heard = calls.calls();
    report(sent && heard == std::vector<bool>(admitting, true),
           std::string("admission callback only with true: ") + c.what + " calls " + shown(heard) + ", one true per " +
               "admitting verdict (" + std::to_string(admitting) + ")");
  }
  session.gate.closeAll();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "record") {
    // Ends without running destructors, which the kit's threads could race.
    const int status = recordRun(args[1], args[2], args[3], args.size() > 4 ? args[4] : "");
    std::cout.flush();
    std::_Exit(status);
  }
  if (args.size() != 1) {
    std::cerr << "usage: kit_from_outside WORK_DIR\n";
    return 2;
  }
  const std::filesystem::path work = args[0];
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);

  // Never destroyed: their threads may hold answers while the program exits.
  static auto* runs = new TwoRuns;
  static auto* uploads = new RecordingReceiver([](const auto& request) { return runs->answer(request); });
  checkNewestRecordingAfterTwoRuns(work, *uploads, *runs);

  // This program as a host: a documents folder where something else has left
  // a link to a secret under an event file's name, with an entry owing it to
  // an address, beside a genuine leftover that is due after it.
  static auto* session = new Session;
  // Blanks before the identifier's place and within it.
  session->spacedToken = "a token with blanks 0123 player identifier 42 and the rest";
  static auto* receiver = new RecordingReceiver([](const auto& request) { return session->answer(request); });
  const std::filesystem::path documents = work / "documents";
  std::filesystem::create_directories(documents);
  const std::string secret = "GEV\n1\n{\"a\": \"secret bytes 7f3a\", \"e\": \"e\", \"t\": 1}\n";
  writePrivateFile(work / "secret", secret);
  const std::string linked = eventFileName();
  std::filesystem::create_symlink(work / "secret", documents / linked);
  const auto entry = [&](const std::string& path, int createdAt) {
    return R"({"stream": "game", "url": ")" + receiver->base() + path + R"(", "unsent": true, "createdAt": )" +
           std::to_string(createdAt) + "}\n";
  };
  writePrivateFile(documents / (linked + ".outbox"), entry("/linked/game", 1000));
  const std::string genuine = eventFileName();
  const std::string genuineBytes = "GEV\n1\n{\"a\": \"genuine leftover\", \"e\": \"e\", \"t\": 1}\n";
  writePrivateFile(documents / genuine, genuineBytes);
  writePrivateFile(documents / (genuine + ".outbox"), entry("/genuine/game", 2000));

  VantorixSDK::setDocumentsDirectory(documents);
  VantorixSDK::setServiceBaseUrl(receiver->base());
  auto& sdk = VantorixSDK::sharedInstance();
  // The README's order for a game that has its launch URL at start.
  CallbackCalls first;
  sdk.initialiseOverlay(nullptr, std::nullopt);
  sdk.processUrlRequest("outside://validate?launchToken=" + percentEncoded(session->spacedToken) +
                        "&gameEventUrl=" + receiver->base() + "/current/game&recordingStartedAt=" + nowMilliseconds());
  sdk.validate(first.callback());

  pumpUntil([&] { return !first.calls().empty(); }, 5s);
  const auto checks = checksIn(receiver->requests(), 0);
  const std::string line = "\r\nAuthorization: " + session->spacedToken + "\r\n";
  report(checks.size() == 1 && checks[0].head.find(line) != std::string::npos && first.calls() == std::vector{true},
         "a token with blanks is sent as it is (" + std::to_string(checks.size()) + " checks, admission calls " +
             shown(first.calls()) + ")");
  report(VantorixSDK::getUserId() == session->spacedToken.substr(24, 24),
         "the player identifier is the token's characters 24 to 47: \"" + VantorixSDK::getUserId() + "\"");

  const bool genuineCame = receiver->waitUntil([](const auto& requests) {
    return std::any_of(requests.begin(), requests.end(),
                       [](const auto& request) { return request.target == "/genuine/game" && request.answered; });
  }, 5s);
  sdk.emitGameEvent("current", "e");
  const bool flushed = sdk.flushEvents(5s);
  bool secretSent = false;
  std::string genuineBody;
  for (const auto& request : receiver->requests()) {
    secretSent = secretSent || request.target == "/linked/game" ||
                 (request.head + request.body).find("secret bytes") != std::string::npos;
    if (request.target == "/genuine/game") genuineBody = request.body;
  }
  report(genuineCame && flushed && genuineBody == genuineBytes && !secretSent,
         std::string("a linked event file is never sent (the genuine leftover ") +
             (genuineBody == genuineBytes ? "came" : "did not come") + ", the secret " +
             (secretSent ? "was sent" : "was not sent") + ")");

  checkAdmissionHearsOnlyTrue(*receiver, *session);
  std::cout << (failures == 0 ? "kit_from_outside: all checks passed" : "kit_from_outside: checks failed")
            << std::endl;
  return failures == 0 ? 0 : 1;
}
