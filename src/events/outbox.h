#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix {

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
// receiver. Every member is safe to call from any thread.
class Outbox {
 public:
  // Marks `file` as holding writes not yet at `url`. Called before the write.
  // False (after logging the open failure) when the mark cannot be written.
  static bool markUnsent(const std::string& file, std::string_view stream, const std::string& url);
  // Marks `file` as wholly delivered.
  static void markSent(const std::string& file);

  // Claims a file named by this process: it is never taken for one left by
  // an earlier run, and it is newer than every file claimed before it.
  static void claim(const std::string& file);

  // Told by the upload worker, with the address held: an upload of `file`
  // to `url` starts (from now on no older file goes to that address), and
  // a 200 took its first `length` bytes.
  static void uploadStarting(const std::string& file, const std::string& url);
  static void uploaded(const std::string& file, const std::string& url, std::uint64_t length);

  // How many bytes of `file` the receiver at `url` holds and takes appends
  // after, as it last said (in this run or, for a leftover, an earlier one);
  // none when it never said so. Kept with the file's entry when its address
  // is the entry's. Set by the upload worker while it holds the address.
  static std::optional<std::uint64_t> appendOffset(const std::string& file, const std::string& url);
  static void setAppendOffset(const std::string& file, const std::string& url,
                              std::optional<std::uint64_t> offset);

  // Sends, on a thread of its own and without holding up the caller: first
  // (at the process's first call) every file that earlier runs left marked
  // unsent, oldest first, then `handovers` (files of this run that a new
  // recording replaced), each whole to its own address through `worker`, with
  // the usual retry and log lines, never while another of its uploads to that
  // address is under way. The worker outlives the deliveries (the facade's is
  // never destroyed). A file whose address answers 403 or 404 (expired or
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
  static void deliverLeftovers(UploadWorker& worker, std::vector<Delivery> handovers);

  // Waits for the deliveries asked for, ends the delivery thread and forgets
  // this run's files, so that the next deliverLeftovers starts afresh, as in a
  // new process. Main thread only.
  static void stop();

  // --- For tests ---
  // Deliveries ended so far: how a test knows the outbox has gone through
  // what it was given.
  static std::uint64_t deliveriesEndedForTesting();
  // Waits until every delivery asked for has ended, so that none runs into a
  // later test. Main thread only.
  static void waitForDeliveriesForTesting();
  // Waits for the deliveries, then forgets this run's files and that the
  // leftovers were taken, as a new process starts. Main thread only.
  static void resetForTesting();

  static constexpr std::string_view suffix = ".outbox";
};

}  // namespace vantorix
