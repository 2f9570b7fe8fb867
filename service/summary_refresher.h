#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vantorix::service {

class Service;

// Keeps the index of recordings current without any page view reading a
// file. An upload this service received is summarised soon after its answer
// has gone (the kit never waits for the checker), and rounds over the
// play-tests whose upload addresses are still valid catch what arrived
// elsewhere: with the object store the kit uploads past the service, and
// another instance may have died before summarising. A stored version whose
// tag (ETag, or size and time on disk) was summarised already is not read
// again, and reads are paced, a few a second.
class SummaryRefresher {
 public:
  struct Pace {
    // Between two looks at the store within a round.
    std::chrono::milliseconds betweenLooks{250};
    // From the end of one round to the start of the next.
    std::chrono::milliseconds betweenRounds{10'000};
  };
  // At most this many uploads wait to be summarised; beyond, the next round
  // finds them.
  static constexpr std::size_t kMaxWaiting = 4096;

  // `service` is borrowed and must outlive this.
  explicit SummaryRefresher(Service& service, Pace pace);
  ~SummaryRefresher();
  SummaryRefresher(const SummaryRefresher&) = delete;
  SummaryRefresher& operator=(const SummaryRefresher&) = delete;

  void start();
  void stop();
  // The stream's file changed here: summarised before anything else.
  void changed(const std::string& playtest, const std::string& stream);
  // One round on the calling thread, unpaced; returns how many files were read.
  int refreshAll();

 private:
  void run();
  // Summarises one file; false when the store could not be read.
  bool summarise(const std::string& playtest, const std::string& stream, int* read);
  // Waits up to `time`; false once stopped.
  bool pause(std::chrono::milliseconds time);

  Service& _service;
  Pace _pace;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::set<std::pair<std::string, std::string>> _waiting;
  bool _stopping = false;
  std::thread _thread;
};

}  // namespace vantorix::service
