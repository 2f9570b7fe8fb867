#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantorix {

namespace platform {
class Platform;
}
class UploadWorker;

// What each recording file needs to be delivered after the app has gone:
// beside "<file>" in the documents directory, "<file>.outbox" holds its
// stream, its upload address and whether it has writes its receiver has not
// had. The address is a credential: the file is readable by the owner alone
// and its contents are never logged. The kit never deletes either file.
//
//   {"stream": "game", "url": "https://...", "unsent": true, "createdAt": 1718000000000,
//    "reached": true, "failedStarts": 1, "uploadOffset": 4096}
//
// "reached" says an upload of the file has started, "failedStarts" at how
// many starts its delivery failed; both are left out while false or 0.
// "uploadOffset", when the receiver at "url" takes appends, is how many bytes
// of the file it said it holds, so that a later run sends only the rest.
//
// A file marked unsent before each write that follows a delivery, and marked
// sent after an upload that carried every write, so a crash or a kill at any
// moment leaves it marked unsent whenever something is missing at its
// receiver. The kit owns one, with its queue, claims, entries and delivery
// thread; every member is safe to call from any thread.
class Outbox {
 public:
  // Its files go through `platform`'s documents folder.
  explicit Outbox(platform::Platform& platform) : _platform(platform) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  // Waits for the deliveries asked for and ends the delivery thread.
  ~Outbox();

  // Marks `file` as holding writes not yet at `url`. Called before the write.
  // False (after logging the open failure) when the mark cannot be written.
  bool markUnsent(const std::string& file, std::string_view stream, const std::string& url);
  // Marks `file` as wholly delivered.
  void markSent(const std::string& file);

  // Claims a file named by this run: it is never taken for one left by
  // an earlier run, and it is newer than every file claimed before it.
  void claim(const std::string& file);

  // Told by the upload worker, with the address held: an upload of `file`
  // to `url` starts (from now on no older file goes to that address), and
  // a 200 took its first `length` bytes.
  void uploadStarting(const std::string& file, const std::string& url);
  void uploaded(const std::string& file, const std::string& url, std::uint64_t length);

  // How many bytes of `file` the receiver at `url` holds and takes appends
  // after, as it last said (in this run or, for a leftover, an earlier one);
  // none when it never said so. Kept with the file's entry when its address
  // is the entry's. Set by the upload worker while it holds the address.
  std::optional<std::uint64_t> appendOffset(const std::string& file, const std::string& url);
  void setAppendOffset(const std::string& file, const std::string& url,
                              std::optional<std::uint64_t> offset);

  // Sends, on a thread of its own and without holding up the caller: first
  // (at this outbox's first call) every file that earlier runs left marked
  // unsent, oldest first, then `handovers` (files of this run that a new
  // recording replaced), each whole to its own address through `worker`, with
  // the usual retry and log lines, never while another of its uploads to that
  // address is under way. The worker outlives the outbox's deliveries: the kit
  // ends them before its worker. A file whose address answers 403 or 404 (expired or
  // revoked) is not tried again; one whose upload fails otherwise stays
  // marked for the next start, up to the fifth start at which it failed,
  // after which it is given up with one line. Not sent at all: a file that
  // this run's uploads have already carried whole, and a file older than one
  // whose upload to the same address has started (a receiver keeps the
  // newest recording; the older file is marked done and left on disk).
  //
  // Only the kit's own names are looked at, and only entries that are
  // regular files of this user with mode 0600 and at most 64 KiB.
  struct Delivery {
    std::string file;
    std::string url;
  };
  void deliverLeftovers(UploadWorker& worker, std::vector<Delivery> handovers);

  // Waits for the deliveries asked for, ends the delivery thread and forgets
  // this run's files, so that the next deliverLeftovers starts afresh, as in a
  // new process. Main thread only.
  void stop();

  // --- For tests ---
  // Deliveries ended so far: how a test knows the outbox has gone through
  // what it was given.
  std::uint64_t deliveriesEndedForTesting() const;
  // Waits until every delivery asked for has ended, so that none runs into a
  // later test. Main thread only.
  void waitForDeliveriesForTesting();

  static constexpr std::string_view suffix = ".outbox";

 private:
  platform::Platform& _platform;
  // One file's entry, as stored beside it, and where it is stored: the
  // documents directory of the moment the file was first marked, so a later
  // change of directory never scatters a recording's entries.
  struct Entry {
    std::string path;
    std::string stream;
    std::string url;
    bool unsent = false;
    std::int64_t createdAt = 0;
    long refusedWith = 0;  // the status that ended its deliveries, if any
    // An upload of the file has started: no older file may follow it to its
    // address, in this run or a later one.
    bool reached = false;
    int failedStarts = 0;  // starts at which its delivery failed
    // What the receiver at `url` holds of the file, when it takes appends.
    std::optional<std::uint64_t> uploadOffset;
  };
  // What one deliverLeftovers() asked for, and the worker it goes through.
  struct Request {
    UploadWorker* worker;
    std::vector<Delivery> handovers;
  };
  // A file named by this run: when, and its place among this run's files
  // (from 1; every file of earlier runs counts as 0, older than all of them).
  struct Claim {
    std::int64_t createdAt = 0;
    std::uint64_t order = 0;
  };
  // What a 200 took of a file, and where.
  struct Uploaded {
    std::string url;
    std::uint64_t length = 0;
  };

  bool writeEntry(const Entry& entry);
  std::optional<Entry> readEntry(const std::string& file);
  std::string entryPath(const std::string& file);
  void markSuperseded(const std::string& file, Entry& entry);
  std::optional<std::uint64_t> appendOffsetLocked(const std::string& file, const std::string& url) const;
  std::vector<std::pair<std::string, Entry>> takeLeftovers();
  void deliver(UploadWorker& worker, const std::string& file, Entry entry);
  void run();
  void forgetRun();

  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Request> _requests;
  // The delivery thread is going through a request it has taken; told on
  // `_idle` when it has gone through every request.
  bool _requestRunning = false;
  std::condition_variable _idle;
  bool _threadStarted = false;
  std::thread _thread;
  // stop() asks the delivery thread to end once it has nothing left.
  bool _stopAsked = false;
  // What earlier runs left is looked for once, at the first start.
  bool _leftoversTaken = false;
  // Files named by this run, with their entries once written.
  std::map<std::string, Claim> _claimed;
  std::map<std::string, Entry> _entries;
  // Files queued or being delivered now.
  std::set<std::string> _taken;
  // For each address, the order of the newest file whose upload to it started.
  std::map<std::string, std::uint64_t> _newestAt;
  std::map<std::string, Uploaded> _uploaded;
  // For each file, what the receiver that takes appends at an address holds
  // of it; seeded from a leftover's entry.
  std::map<std::string, Uploaded> _appendOffsets;
  std::uint64_t _ended = 0;
};

}  // namespace vantorix
