// The kit against the reference service, both in this process and talking over
// 127.0.0.1: a play-test made with "playtest new", the token check, the login
// screen driven through raw input, and the event files uploaded into the
// service's store. The upload worker sleeps on the manual clock; everything
// else (the service's token and signature expiry, the network) is real.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "login/login_view.h"
#include "login/login_view_controller.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "service.h"
#include "service_server.h"
#include "support/callback_recorder.h"
#include "support/player_input.h"
#include "support/read_file.h"
#include "support/service_playtest.h"
#include "support/temp_directory.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using platform::Application;
using test::Launch;
using test::readFile;

constexpr const char* kScheme = "game-scheme";
constexpr const char* kPlayer = "alice";
constexpr const char* kPassword = "correct horse battery staple";
const std::string kEllipsis = "\xE2\x80\xA6";

using Recorder = test::CallbackRecorder;

// Between the kit and the service: forwards every upload, but holds the
// first one back until the second has been answered or the test lets it go,
// as a slow mobile link can hold an upload while the next pass sends again.
class HoldingRelay {
 public:
  explicit HoldingRelay(int servicePort) {
    _server.Put(R"(/u/.*)", [this, servicePort](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(_mutex);
      const int position = ++_arrived;
      if (position == 1) _changed.wait_for(lock, 20s, [&] { return _released; });
      lock.unlock();
      httplib::Client service("127.0.0.1", servicePort);
      auto answer = service.Put(req.target.c_str(), req.body, "application/octet-stream");
      res.status = answer ? answer->status : 502;
      lock.lock();
      ++_answered;
      if (position == 2) _released = true;
      _changed.notify_all();
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
  }
  ~HoldingRelay() {
    release();
    _server.stop();
    _thread.join();
  }

  int port() const { return _port; }
  void release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
  }
  bool waitForArrivals(int count) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 20s, [&] { return _arrived >= count; });
  }
  bool waitForAnswers(int count) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 20s, [&] { return _answered >= count; });
  }

 private:
  httplib::Server _server;
  std::thread _thread;
  int _port = 0;
  std::mutex _mutex;
  std::condition_variable _changed;
  int _arrived = 0;
  int _answered = 0;
  bool _released = false;
};

// The host's side (a kit of the test's own, whose app has a window whose root
// controller carries the overlay and declares its URL scheme, with fresh
// documents) and the service's side (a data folder with one player, the
// server on a free loopback port).
class ServiceKit : public ::testing::Test {
 protected:
  void SetUp() override {
    service::Settings settings;
    settings.dataDir = _root / "data";
    configure(settings);
    _service = std::make_unique<service::Service>(settings);
    _server = std::make_unique<service::ServiceServer>(*_service);
    port = _server->bind("127.0.0.1", 0);
    _server->start();
    baseUrl = "http://127.0.0.1:" + std::to_string(port);

    std::string out;
    ASSERT_EQ(command({"player", "add", kPlayer}, &out, std::string(kPassword) + "\n"), 0);
    // "player alice id ID"
    playerId = out.substr(out.rfind(' ') + 1);
    playerId.pop_back();
    ASSERT_EQ(playerId.size(), 24u);

    own.platform().bundle().setServiceBaseUrl(baseUrl);
    own.platform().bundle().setInfo({{"CFBundleURLTypes", {{{"CFBundleURLSchemes", {kScheme}}}}}});
    auto window = std::make_shared<platform::Window>(app().screen().bounds());
    window->setRootViewController(parent);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    app().setDelegate(delegate);
    sdk.initialiseOverlay(parent, std::nullopt);
  }

  // The service's settings beyond the data folder; defaults unless a test changes them.
  virtual void configure(service::Settings&) {}

  void TearDown() override {
    _relay.reset();
    _server.reset();
    _service.reset();
  }

  // Runs a command of vantorix-service on the same data folder.
  int command(std::vector<std::string> args, std::string* out = nullptr, const std::string& input = "",
              std::string* err = nullptr) {
    args.insert(args.end(), {"--data", (_root / "data").string(), "--base-url", baseUrl});
    std::istringstream in(input);
    std::ostringstream outText, errText;
    const int status = service::Commands::run(args, service::Settings{}, in, outText, errText);
    if (out) *out = outText.str();
    if (err) *err = errText.str();
    EXPECT_EQ(status, 0) << errText.str();
    return status;
  }

  // "playtest new" for the player: the launch URL, the play-test and its token.
  Launch newPlaytest(std::vector<std::string> flags = {}) {
    std::vector<std::string> args = {"playtest", "new", "--player", kPlayer, "--scheme", kScheme};
    args.insert(args.end(), flags.begin(), flags.end());
    std::string out, err;
    if (command(args, &out, "", &err) != 0) return {};
    return test::launchFromOutput(out, err);
  }

  test::StoredFiles storedFiles(const Launch& launch) {
    std::string out;
    command({"playtest", "files", launch.playtest}, &out);
    return test::storedFilesFromOutput(out);
  }

  void open(const std::string& url) { test::openLaunchUrl(own.facade(), own.clock(), url); }
  void runPass(std::uint64_t uploads) { test::runUploadPass(own.facade(), own.clock(), uploads); }

  Application& app() { return own.platform().application(); }
  const KitVariables& kit() const { return own.variables(); }
  bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 20s) {
    return own.eventually(condition, bound);
  }
  void runUntilIdle() { own.platform().runLoop().runUntilIdle(); }
  void tap(const std::shared_ptr<platform::View>& view) { test::tap(app(), view); }
  void type(const std::shared_ptr<platform::TextField>& field, const std::string& text) {
    test::type(app(), field, text);
  }

  std::shared_ptr<LoginViewController> loginScreen() const {
    return std::dynamic_pointer_cast<LoginViewController>(parent->presentedViewController());
  }

  static std::shared_ptr<platform::AlertController> alertOver(const std::shared_ptr<LoginViewController>& login) {
    return std::dynamic_pointer_cast<platform::AlertController>(login->presentedViewController());
  }

  // The launch URL with a token of the same player whose random part the
  // service never issued.
  static std::string withUnknownToken(const Launch& launch) {
    std::string url = launch.url;
    const auto at = url.find(launch.token);
    url[at] = url[at] == 'A' ? 'B' : 'A';
    return url;
  }

  // A launch URL whose token the service refuses: the login screen comes up.
  void refusedCheckBringsTheLoginScreen(const std::string& url, Recorder& recorder) {
    open(url);
    sdk.validate(recorder.callback());
    ASSERT_TRUE(eventually([&] { return sdk.isLoginPageVisible(); }));
    runUntilIdle();
    EXPECT_EQ(recorder.calls(), 0u);
  }

  std::string localFile(const OptionalText& name) const { return readFile(own.file(*name)); }

  test::TestKit own;
  int port = 0;
  std::string baseUrl;
  std::string playerId;
  std::unique_ptr<HoldingRelay> _relay;
  std::shared_ptr<platform::ViewController> parent = std::make_shared<platform::ViewController>();
  VantorixSDK& sdk = own.sdk();
  test::TempDirectory _root{"vantorix-service"};
  std::unique_ptr<service::Service> _service;
  std::unique_ptr<service::ServiceServer> _server;
};

TEST_F(ServiceKit, AFreshPlaytestAdmitsThePlayerWithoutALoginScreen) {
  const Launch launch = newPlaytest();
  Recorder recorder;
  open(launch.url);
  EXPECT_EQ(kit().userId.get(), playerId);
  // The addresses arrive as the service signed them, decoded twice over.
  EXPECT_EQ(kit().gameEventUrl.get()->rfind(baseUrl + "/u/" + launch.playtest + "/game?expires=", 0), 0u);
  EXPECT_EQ(kit().inputEventUrl.get()->rfind(baseUrl + "/u/" + launch.playtest + "/input?expires=", 0), 0u);

  sdk.validate(recorder.callback());
  ASSERT_TRUE(eventually([&] { return recorder.calls() == 1; }));
  runUntilIdle();
  EXPECT_TRUE(recorder.value(0));
  EXPECT_NE(recorder.thread(0), std::this_thread::get_id());
  EXPECT_EQ(parent->presentedViewController(), nullptr);
  EXPECT_EQ(sdk.timer(), nullptr);
}

TEST_F(ServiceKit, AnUnknownTokenBringsTheLoginScreenAndTheRightPasswordAdmits) {
  Recorder recorder;
  refusedCheckBringsTheLoginScreen(withUnknownToken(newPlaytest()), recorder);

  auto login = loginScreen();
  auto form = login->loginView();
  ASSERT_TRUE(form);
  type(form->txtUsername(), kPlayer);
  type(form->txtPassword(), kPassword);
  tap(form->btnLogin());
  ASSERT_TRUE(eventually([&] { return recorder.calls() == 1; }));
  runUntilIdle();
  EXPECT_TRUE(recorder.value(0));
  EXPECT_EQ(recorder.thread(0), std::this_thread::get_id());
  EXPECT_EQ(parent->presentedViewController(), nullptr);
  EXPECT_NE(sdk.timer(), nullptr) << "a login through the screen arms the re-login timer";
}

TEST_F(ServiceKit, WrongCredentialsShowTheFailureAlertAndTheScreenStays) {
  Recorder recorder;
  refusedCheckBringsTheLoginScreen(withUnknownToken(newPlaytest()), recorder);
  auto login = loginScreen();
  auto form = login->loginView();
  ASSERT_TRUE(form);

  struct Case {
    const char* what;
    std::string username, password;
  };
  const Case cases[] = {
      {"wrong password", kPlayer, std::string(kPassword) + "!"},
      {"unknown player", "mallory", kPassword},
      {"player name in another case", "Alice", kPassword},
      {"empty password", kPlayer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type(form->txtUsername(), c.username);
    type(form->txtPassword(), c.password);
    tap(form->btnLogin());
    ASSERT_TRUE(eventually([&] { return alertOver(login) != nullptr; }));
    auto alert = alertOver(login);
    EXPECT_EQ(alert->title(), "Vantorix by Quor");
    EXPECT_EQ(alert->message(), "Invalid username or password!");
    ASSERT_EQ(alert->actionButtons().size(), 1u);
    tap(alert->actionButtons()[0]);
    runUntilIdle();
    EXPECT_EQ(login->presentedViewController(), nullptr);
    EXPECT_EQ(parent->presentedViewController(), login);
    EXPECT_TRUE(form->btnLogin()->isEnabled());
    EXPECT_EQ(recorder.calls(), 0u);
  }
  EXPECT_EQ(sdk.timer(), nullptr);
}

TEST_F(ServiceKit, AnExpiredTokenBringsTheLoginScreen) {
  const Launch launch = newPlaytest({"--token-lifetime", "1"});
  // The service's own clock is real: wait until it no longer admits the token.
  ASSERT_TRUE(eventually([&] { return !_service->tokens().isValid(launch.token, service::Service::nowSeconds()); },
                         5s));
  Recorder recorder;
  refusedCheckBringsTheLoginScreen(launch.url, recorder);
  EXPECT_EQ(kit().userId.get(), playerId);
}

TEST_F(ServiceKit, TheServiceKeepsByteForByteCopiesOfTheEventFiles) {
  const Launch launch = newPlaytest();
  open(launch.url);
  sdk.showTouches();
  auto files = storedFiles(launch);
  EXPECT_EQ(files["game"].second, "-");
  EXPECT_EQ(files["input"].second, "-");

  // Two rounds: the second upload replaces the first copy with the longer file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sdk.emitGameEvent("level " + std::to_string(round) + " \"boss\" \\ done", "level_end");
    sdk.emitGameEvent("caf\xC3\xA9\ttab", "note");
    // A finger drawn over the game, through the overlay.
    app().touchDown(1, {100, 200});
    app().touchMoved(1, {120, 230});
    app().touchMoved(1, {140, 260});
    app().touchUp(1, {140, 260});
    runPass(2);  // 30 s on: the next round's touches start a new burst
    EXPECT_FALSE(kit().hasUpdatedGameEvents);
    EXPECT_FALSE(kit().hasUpdatedInputEvents);

    files = storedFiles(launch);
    const std::string game = localFile(kit().gameEventFilename.get());
    const std::string input = localFile(kit().inputEventFilename.get());
    EXPECT_GT(input.size(), 4u) << "the touches were recorded";
    EXPECT_EQ(readFile(files["game"].first), game);
    EXPECT_EQ(readFile(files["input"].first), input);
    EXPECT_EQ(files["game"].second, std::to_string(game.size()));
    EXPECT_EQ(files["input"].second, std::to_string(input.size()));
  }
}

TEST_F(ServiceKit, ATamperedUploadSignatureIsRefusedAndTheFileStaysMarked) {
  const Launch launch = newPlaytest();
  // The game address's signature, hex behind "sig=" encoded twice; one digit changed.
  std::string url = launch.url;
  const std::string sig = "sig%253D";
  const auto at = url.find(sig) + sig.size();
  ASSERT_LT(at, url.find("&inputEventUrl="));
  url[at] = url[at] == '0' ? '1' : '0';
  open(url);
  auto& log = own.log();
  sdk.emitGameEvent("start", "level");
  sdk.emitInputEvent({3, 0, 7, 0});
  const std::string game = *kit().gameEventFilename.get();
  const std::string refused = "SDK > Failed with code 403 to upload " + game + " to " + baseUrl + "/u/" +
                              launch.playtest + "/game?" + kEllipsis;

  // Refused at every pass while the flag stays set; the input file is taken.
  for (std::size_t pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    runPass(pass == 1 ? 2 : 1);
    ASSERT_TRUE(log.waitFor(refused, pass));
    EXPECT_TRUE(kit().hasUpdatedGameEvents);
    EXPECT_FALSE(kit().hasUpdatedInputEvents);
  }
  auto files = storedFiles(launch);
  EXPECT_EQ(files["game"].second, "-");
  EXPECT_EQ(readFile(files["input"].first), localFile(kit().inputEventFilename.get()));
}

TEST_F(ServiceKit, AReaderOfTheStoredFileNeverSeesAPartialUpload) {
  const Launch launch = newPlaytest();
  open(launch.url);
  const std::filesystem::path stored = *_service->uploads().pathFor(launch.playtest, "game");

  // Every distinct content the reader finds, read whole from one open file.
  std::mutex mutex;
  std::set<std::string> seen;
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::ifstream in(stored, std::ios::binary);
      if (!in) continue;
      std::stringstream contents;
      contents << in.rdbuf();
      std::lock_guard lock(mutex);
      if (seen.size() < 100) seen.insert(contents.str());
    }
  });

  // The file grows by about 200 KB a round and goes out whole each time.
  std::set<std::string> uploaded;
  const std::string text(1000, 'p');
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 200; ++i) sdk.emitGameEvent(text, "r" + std::to_string(round) + "-" + std::to_string(i));
    uploaded.insert(localFile(kit().gameEventFilename.get()));
    runPass(1);
    ASSERT_FALSE(kit().hasUpdatedGameEvents);
  }
  reader.request_stop();
  reader.join();

  EXPECT_EQ(readFile(stored), localFile(kit().gameEventFilename.get()));
  std::lock_guard lock(mutex);
  EXPECT_GT(seen.size(), 1u) << "the reader ran beside the uploads";
  for (const auto& content : seen) {
    EXPECT_TRUE(uploaded.count(content)) << "a read of " << content.size() << " bytes is no uploaded state";
  }
}

// A game file's older upload that lands after its newer one must not leave the
// service with the older copy once the kit thinks the file delivered: after
// the session's last event and the passes that follow, the copies agree. (A
// pass leaves a stream alone while its previous upload is under way.)
TEST_F(ServiceKit, AnOlderUploadLandingLastIsSentAgain) {
  const Launch launch = newPlaytest();
  _relay = std::make_unique<HoldingRelay>(port);
  // The game address goes through the relay (the signature covers the path, not the host).
  std::string url = launch.url;
  const std::string host = "127.0.0.1%253A" + std::to_string(port);
  url.replace(url.find(host), host.size(), "127.0.0.1%253A" + std::to_string(_relay->port()));
  open(url);
  auto& log = own.log();
  const std::string game = *kit().gameEventFilename.get();
  const auto uploadsStarted = [&] {
    return log.count("SDK > Uploading " + game + " to http://127.0.0.1:" + std::to_string(_relay->port()) + "/u/" +
                     launch.playtest + "/game?" + kEllipsis);
  };
  const auto finished = own.facade().uploadWorker().finishedUploadsForTesting();

  sdk.emitGameEvent("first", "n");
  runPass(0);
  ASSERT_TRUE(_relay->waitForArrivals(1));  // held on the way
  sdk.emitGameEvent("last", "n");
  runPass(0);
  if (uploadsStarted() == 2) {
    ASSERT_TRUE(_relay->waitForAnswers(1));  // the newer copy is stored first
  }
  _relay->release();
  ASSERT_TRUE(eventually([&] { return own.facade().uploadWorker().finishedUploadsForTesting() >= finished + uploadsStarted(); }));

  // No more events: the passes that follow must settle the service's copy.
  for (int more = 0; more < 2; ++more) {
    runPass(0);
    ASSERT_TRUE(eventually([&] { return own.facade().uploadWorker().finishedUploadsForTesting() >= finished + uploadsStarted(); }));
  }
  EXPECT_EQ(readFile(*_service->uploads().pathFor(launch.playtest, "game")), localFile(kit().gameEventFilename.get()));
}

class ServiceKitWithASmallUploadLimit : public ServiceKit {
 protected:
  void configure(service::Settings& settings) override { settings.maxUploadBytes = 4096; }
};

// Far larger than the limit and than the socket's buffers: the refusal still
// reaches the kit as an answer, not as a connection cut mid-body.
TEST_F(ServiceKitWithASmallUploadLimit, AnUploadOverTheLimitIsRefusedWith413AndTheFileStaysMarked) {
  const Launch launch = newPlaytest();
  open(launch.url);
  auto& log = own.log();
  for (int i = 0; i < 300; ++i) sdk.emitGameEvent(std::string(1000, 'x'), "big");
  runPass(1);
  EXPECT_TRUE(log.contains("SDK > Failed with code 413 to upload " + *kit().gameEventFilename.get() + " to " + baseUrl +
                           "/u/" + launch.playtest + "/game?" + kEllipsis));
  EXPECT_TRUE(kit().hasUpdatedGameEvents);
  EXPECT_EQ(storedFiles(launch)["game"].second, "-");
}

}  // namespace
}  // namespace vantorix
