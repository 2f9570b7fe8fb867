#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An HTTP/1.1 receiver on 127.0.0.1 and a free port that keeps every request
// as the bytes that came, and answers each through a handler that may take
// its time (a slow service, an answer held back). Plain sockets, so nothing
// between the wire and the record tidies a header field.
//
// Lives until the process ends: its threads may be holding an answer while
// the program exits.
class RecordingReceiver {
 public:
  struct Request {
    std::string head;  // the request line and header fields, up to and with the blank line
    std::string body;
    std::string method;
    std::string target;
    bool answered = false;
    // The value of the first field of that name (letter case ignored), as
    // sent after the colon and its blanks; none when the field is absent.
    std::optional<std::string> header(std::string_view name) const;
  };
  struct Answer {
    int status = 200;
    std::string body;
  };
  using Handler = std::function<Answer(const Request&)>;

  explicit RecordingReceiver(Handler handler);
  RecordingReceiver(const RecordingReceiver&) = delete;
  RecordingReceiver& operator=(const RecordingReceiver&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  std::vector<Request> requests() const;
  // Waits until `condition` holds for the requests so far (true), or the timeout passes.
  bool waitUntil(const std::function<bool(const std::vector<Request>&)>& condition,
                 std::chrono::milliseconds timeout) const;

 private:
  void acceptLoop();
  void serve(int connection);

  Handler _handler;
  int _listener = -1;
  int _port = 0;
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Request> _requests;
};
