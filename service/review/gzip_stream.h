#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

#include <httplib.h>

namespace vantorix::service {

// gzip at zlib's fastest level: on a loopback or a LAN a slow level costs
// more time than the bytes it saves, and text such as HTML, JSON and CSV
// still shrinks several times over.
class GzipStream {
 public:
  GzipStream();
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // The compressed bytes for `data`, all of it (flushed); with `last`, the
  // stream's end as well.
  std::string add(std::string_view data, bool last = false);

  // Below this an answer goes as it is: the gzip framing would eat the gain.
  static constexpr std::size_t kMinimumSize = 1024;

  // Sets `body` as the answer's content, gzip-encoded when the client takes
  // gzip, the body is big enough and no range is asked for.
  static void setContent(const httplib::Request& req, httplib::Response& res, std::string body,
                         const char* contentType);
  // Whether a streamed answer to `req` should be gzip-encoded; when so, the
  // answer's headers say it.
  static bool streamEncoded(const httplib::Request& req, httplib::Response& res);

 private:
  z_stream _zlib{};
};

}  // namespace vantorix::service
