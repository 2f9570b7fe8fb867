#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantorix::test {

// An upload receiver on 127.0.0.1 (ephemeral port, kept across refusals) that
// misbehaves on demand, written on plain sockets so that it can do what a
// well-behaved server library will not: refuse connections, answer 500, drop
// the connection halfway through a body, hold a request without answering, or
// answer without end or at a trickle.
// With no fault it stores each body whole under its path and answers 200.
// Every answer closes its connection, so one connection is one request.
//
//   FaultReceiver receiver;
//   receiver.setFault(FaultReceiver::Fault::DropMidBody);
//   ... upload to receiver.url("/game") ...
//   receiver.setFault(FaultReceiver::Fault::None);   // recovers
//
// It also keeps the raw bytes of every request it read, for tests that look
// at exactly what went over the wire. All members are safe from any thread.
class FaultReceiver {
 public:
  enum class Fault {
    None,         // read the request whole, store the body, answer 200
    Refuse,       // not listening: connections are refused
    Status500,    // read the request whole, answer 500, store nothing
    DropMidBody,  // read the head and part of the body, then reset the connection
    Stall,        // read the request whole and never answer (until the client gives up)
    Hold,         // read the request whole, then answer as None once released
    // Peers that would make a client hold or wait without end; each reads the
    // request whole first, and stops once the client has gone.
    EndlessBody,     // 200, then body bytes without end, the length never told
    GiantBody,       // 200 with a body of 1 GiB, sent as fast as the client takes it
    Trickle,         // 200 with a 1 MiB body, one byte every 50 ms
    EndlessHeaders,  // a status line, then header fields without end
  };

  // What the receiver did, by kind, since it started.
  struct Counts {
    std::size_t connections = 0;  // accepted
    std::size_t stored = 0;       // answered 200
    std::size_t answered500 = 0;
    std::size_t dropped = 0;
    std::size_t stalled = 0;
    std::size_t misbehaved = 0;  // answered by one of the endless peers
  };

  // One step of a fault schedule: the fault in force for one upload pass, and
  // whether it lasts the pass (retries included) or only its first attempts.
  struct Phase {
    Fault fault = Fault::None;
    bool once = false;
  };
  // A repeatable schedule of `passes` phases from `seed`: most passes clean,
  // the others one of the four faults (stalls, which cost real time, at most
  // twice and for one attempt each).
  static std::vector<Phase> schedule(std::uint32_t seed, std::size_t passes);
  static const char* faultName(Fault fault);

  FaultReceiver();
  ~FaultReceiver();
  FaultReceiver(const FaultReceiver&) = delete;
  FaultReceiver& operator=(const FaultReceiver&) = delete;

  int port() const { return _port; }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;

  // Applies to connections accepted from now on. Refuse stops listening
  // before it returns; any other fault listens again on the same port.
  void setFault(Fault fault);
  Fault fault() const;
  // The body of every 200 answer (empty unless set), with Content-Type
  // application/json: lets the receiver stand in for the session service.
  void setAnswerBody(std::string body);

  // Answers the requests held by Fault::Hold so far (and not those held
  // afterwards).
  void release();
  // Requests that Fault::Hold is holding now.
  std::size_t held() const;

  // The last body stored under `path` (the request target without its query).
  std::optional<std::string> copy(const std::string& path) const;
  Counts counts() const;
  // The head and body bytes of every request read so far, in order of arrival.
  std::vector<std::string> rawRequests() const;

 private:
  void acceptLoop();
  void serve(int connection);
  void misbehave(int connection, Fault fault);
  void openListener();
  void closeListener();

  int _port = 0;
  int _listener = -1;
  int _wake[2] = {-1, -1};  // wakes the accept loop when the fault changes
  int _stop[2] = {-1, -1};  // readable once the receiver stops; never drained

  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _stopping = false;
  std::uint64_t _releases = 0;
  std::size_t _held = 0;
  Fault _fault = Fault::None;
  bool _listenerWanted = true;
  std::size_t _activeConnections = 0;
  Counts _counts;
  std::string _answerBody;
  std::map<std::string, std::string> _copies;
  std::vector<std::string> _raw;
  std::thread _acceptThread;
};

}  // namespace vantorix::test
