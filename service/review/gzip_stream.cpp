#include "gzip_stream.h"

#include <stdexcept>

#include "limited_http_server.h"

namespace vantorix::service {

GzipStream::GzipStream() {
  // 16 + 15: a gzip header and trailer around a full-size window.
  if (deflateInit2(&_zlib, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

GzipStream::~GzipStream() { deflateEnd(&_zlib); }

std::string GzipStream::add(std::string_view data, bool last) {
  std::string out;
  _zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  _zlib.avail_in = static_cast<uInt>(data.size());
  // Each piece goes out whole, so a streamed answer reaches the client as it is made.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  char buffer[16 * 1024];
  int result = Z_OK;
  do {
    _zlib.next_out = reinterpret_cast<Bytef*>(buffer);
    _zlib.avail_out = sizeof buffer;
    result = deflate(&_zlib, flush);
    if (result == Z_STREAM_ERROR) {
      throw std::runtime_error("gzip failed");
    }
    out.append(buffer, sizeof buffer - _zlib.avail_out);
  } while (_zlib.avail_out == 0 || (last && result != Z_STREAM_END));
  return out;
}

bool GzipStream::streamEncoded(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Vary", "Accept-Encoding");
  if (!LimitedHttpServer::acceptsGzip(req) || !req.ranges.empty()) {
    return false;
  }
  res.set_header("Content-Encoding", "gzip");
  return true;
}

void GzipStream::setContent(const httplib::Request& req, httplib::Response& res, std::string body,
                            const char* contentType) {
  if (body.size() >= kMinimumSize && streamEncoded(req, res)) {
    body = GzipStream().add(body, true);
  } else {
    res.set_header("Vary", "Accept-Encoding");
  }
  res.set_content(std::move(body), contentType);
}

}  // namespace vantorix::service
