// A game that records until it is killed: the subject of the tests of what a
// kill leaves behind. It starts a recording to the two addresses it is given,
// prints "files <game file> <input file>", then emits game events without end,
// printing "accepted <n>" once each has been accepted, and flushes the files
// to their receivers after every 50th (or every Nth, 0 for never). With
// N = 0 it sends nothing that could reach a receiver after the kill: it writes
// only once the upload thread's first pass and the delivery of what earlier
// runs left have ended (the next pass is 30 s away). Its documents directory
// is the one it is given, set in code as a game sets it.
//
//   outbox_recorder <documents directory> <game address> <input address> [N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "events/outbox.h"
#include "facade/facade.h"
#include "vantorix_sdk/vantorix_sdk.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: outbox_recorder <documents directory> <game address> <input address> [N]\n");
    return 2;
  }
  const int flushEvery = argc == 5 ? std::atoi(argv[4]) : 50;
  vantorix::VantorixSDK::setDocumentsDirectory(argv[1]);
  auto& sdk = vantorix::VantorixSDK::sharedInstance();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  sdk.initialiseEventsWithGameEventUrl(argv[2], argv[3], now.count());
  std::printf("files %s %s\n", vantorix::_gameEventFilename.get().value_or("").c_str(),
              vantorix::_inputEventFilename.get().value_or("").c_str());
  std::fflush(stdout);
  if (flushEvery == 0) {
    vantorix::Facade& kit = vantorix::Facade::shared();
    while (kit.uploadWorker().completedPassesForTesting() == 0) std::this_thread::sleep_for(1ms);
    kit.outbox().waitForDeliveriesForTesting();
  }
  for (int n = 0;; ++n) {
    sdk.emitGameEvent("event " + std::to_string(n), "kill");
    sdk.emitInputEvent({3, 0, 7, n % 2});
    std::printf("accepted %d\n", n);
    std::fflush(stdout);
    if (flushEvery > 0 && n % flushEvery == flushEvery - 1) sdk.flushEvents(5s);
  }
}
