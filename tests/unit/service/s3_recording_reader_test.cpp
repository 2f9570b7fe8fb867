// The object store's reader against a real store on loopback: pieces come
// from ranged GETs of the version opened, never from the whole object.
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include "s3_recording_store.h"
#include "support/object_store.h"

namespace vantorix::service {
namespace {

const std::string kPlaytest = "0123456789abcdef0123456789abcdef";

std::string bytes(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return out;
}

void put(const S3RecordingStore& store, const std::string& endpoint, const std::string& body) {
  const std::string url = store.uploadUrl(kPlaytest, "game", std::time(nullptr), 600);
  httplib::Client client(endpoint);
  auto res = client.Put(url.substr(endpoint.size()), body, S3RecordingStore::kContentType);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
}

std::string readAt(RecordingReader& reader, std::uint64_t offset, std::size_t length) {
  std::string out(length, '\0');
  out.resize(reader.read(offset, out.data(), length));
  return out;
}

TEST(S3RecordingReader, ReadsPiecesOfTheVersionOpenedAndFailsWhenItIsGone) {
  test::ObjectStore objects;
  const S3RecordingStore store({objects.endpoint(), objects.region(), objects.bucket(), ""},
                               S3RecordingStore::readCredentialsFile(objects.credentialsFile()));
  EXPECT_EQ(store.open(kPlaytest, "game"), nullptr);

  const std::string first = bytes(5 * 1024 * 1024 + 123, 'a');
  struct Case {
    const char* name;
    bool replace;  // else remove
  };
  for (const Case& c : {Case{"replaced", true}, Case{"removed", false}}) {
    SCOPED_TRACE(c.name);
    put(store, objects.endpoint(), first);
    auto reader = store.open(kPlaytest, "game");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->size(), first.size());
    // Across a piece's end, and past the object's end.
    EXPECT_EQ(readAt(*reader, 1024 * 1024 - 10, 100), first.substr(1024 * 1024 - 10, 100));
    EXPECT_EQ(readAt(*reader, first.size() - 5, 100), first.substr(first.size() - 5));
    EXPECT_EQ(readAt(*reader, 10, 100), first.substr(10, 100));

    if (c.replace) {
      put(store, objects.endpoint(), bytes(first.size(), 'z'));
    } else {
      store.remove(kPlaytest, "game");
    }
    // Had the reader fetched the whole object, this would still answer; it
    // fetches the piece now and finds its version gone.
    EXPECT_THROW(readAt(*reader, 3 * 1024 * 1024, 100), std::runtime_error);
  }
}

}  // namespace
}  // namespace vantorix::service
