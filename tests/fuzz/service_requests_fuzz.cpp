// The service's request handlers, served on loopback: token checks with any
// "Authorization", logins with any body, and uploads whose address is the
// signed one or a tampered copy of it (another path or stream, another
// expiry, another signature, a genuine but expired one), with any body. The kit's two questions always
// get a JSON object with their member and the right verdict; an upload is
// stored only under its own unexpired signature and size limit (declared or
// chunked), and then exactly; a refused one leaves the stored file as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "service.h"
#include "service_server.h"

using namespace vantorix::service;

namespace {

constexpr const char* kPlayer = "tester";
constexpr const char* kPassword = "right password";
// Well below the fuzzer's input size, so bodies over it come often.
constexpr std::uint64_t kMaxUpload = 256;

struct Upload {
  std::string path;  // /u/PLAYTEST/STREAM
  std::string expires;
  std::string sig;
  std::string stream;
};

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<Service> service;
  std::unique_ptr<ServiceServer> server;
  std::unique_ptr<httplib::Client> client;
  std::string token;
  std::string playtest;
  std::map<std::string, Upload> uploads;         // by stream
  std::map<std::string, Upload> expired;         // signed, but already expired
  std::map<std::string, std::string> stored;     // what each stream's file must hold
};

Fixture* fixture = nullptr;

Upload splitAddress(const std::string& url, const std::string& stream) {
  // http://HOST:PORT/u/ID/STREAM?expires=E&sig=S
  const auto pathStart = url.find("/u/");
  const auto query = url.find('?', pathStart);
  const auto amp = url.find("&sig=", query);
  return {url.substr(pathStart, query - pathStart), url.substr(query + 9, amp - (query + 9)),
          url.substr(amp + 5), stream};
}

std::string alnum(FuzzedDataProvider& input, std::size_t max) {
  std::string text = input.ConsumeRandomLengthString(max);
  for (char& c : text) {
    static constexpr char letters[] = "0123456789abcdefABCDEFxyz";
    c = letters[static_cast<unsigned char>(c) % (sizeof letters - 1)];
  }
  return text;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<bool> member(const httplib::Result& result, const char* name) {
  if (!result || result->status != 200) return std::nullopt;
  const auto json = nlohmann::json::parse(result->body, nullptr, false);
  if (!json.is_object() || !json.contains(name) || !json[name].is_boolean()) return std::nullopt;
  return json[name].get<bool>();
}

std::string fileText(const std::optional<std::filesystem::path>& path) {
  if (!path) return "";
  std::ifstream in(*path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void tokenCheck(FuzzedDataProvider& input) {
  std::string value;
  if (input.ConsumeBool()) {
    value = fixture->token;
    if (input.ConsumeBool() && !value.empty()) {
      value[input.ConsumeIntegralInRange<std::size_t>(0, value.size() - 1)] ^=
          static_cast<char>(input.ConsumeIntegralInRange<int>(1, 0x3F));
    }
  } else {
    value = input.ConsumeRandomLengthString(128);
  }
  // One header field: no line breaks or NUL inside it.
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  const auto result = fixture->client->Get("/m/launch/project/validate", {{"Authorization", value}});
  const auto valid = member(result, "valid");
  FUZZ_CHECK(valid.has_value(), "a token check was not answered with {\"valid\": bool}");
  FUZZ_CHECK(*valid == (trimmed(value) == fixture->token), "a token check gave the wrong verdict");
}

void login(FuzzedDataProvider& input) {
  std::string body;
  if (input.ConsumeBool()) {
    nlohmann::json object = {{"username", input.ConsumeBool() ? kPlayer : input.ConsumeRandomLengthString(16)},
                             {"password", input.ConsumeBool() ? kPassword : input.ConsumeRandomLengthString(16)},
                             {"urlScheme", input.ConsumeRandomLengthString(16)}};
    body = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    body = input.ConsumeRandomLengthString(512);
  }
  const auto json = nlohmann::json::parse(body, nullptr, false);
  const bool expected = json.is_object() && json.contains("username") && json["username"] == kPlayer &&
                        json.contains("password") && json["password"] == kPassword;
  const auto result = fixture->client->Post("/m/launch/project/auth/ios", body, "application/json");
  const auto authed = member(result, "authed");
  FUZZ_CHECK(authed.has_value(), "a login was not answered with {\"authed\": bool}");
  FUZZ_CHECK(*authed == expected, "a login gave the wrong verdict");
}

void upload(FuzzedDataProvider& input) {
  const Upload& signedFor = fixture->uploads[input.ConsumeBool() ? "game" : "input"];
  const Upload& other = fixture->uploads[signedFor.stream == "game" ? "input" : "game"];
  std::string path = signedFor.path;
  std::string expires = signedFor.expires;
  std::string sig = signedFor.sig;
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: path = other.path; break;                               // replayed to the other stream
    case 1: path = "/u/" + alnum(input, 12) + "/" + signedFor.stream; break;  // another play-test
    case 2: path = "/u/" + fixture->playtest + "/" + alnum(input, 8); break;  // another stream name
    default: break;
  }
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: expires = std::to_string(std::stoll(expires) + input.ConsumeIntegralInRange(-5, 5)); break;
    case 1: expires = "0" + expires; break;
    case 2: expires = alnum(input, 12); break;
    default: break;
  }
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 3:
      expires = fixture->expired[signedFor.stream].expires;
      sig = fixture->expired[signedFor.stream].sig;
      break;
    case 0:
      sig[input.ConsumeIntegralInRange<std::size_t>(0, sig.size() - 1)] = "0123456789abcdef"[input.ConsumeIntegralInRange(0, 15)];
      break;
    case 1: sig = alnum(input, 70); break;
    case 2: sig = other.sig; break;
    default: break;
  }
  const bool chunked = input.ConsumeBool();
  // The length comes from the input; when the input runs out first, the
  // rest of the body is filler.
  const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 2 * kMaxUpload);
  std::string body = input.ConsumeBytesAsString(length);
  body.resize(length, 'z');
  const std::string target = path + "?expires=" + expires + "&sig=" + sig;
  // Chunked, the body's length is known only once it has been read.
  const auto result =
      chunked ? fixture->client->Put(target.c_str(),
                                     [&body](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset < body.size()) {
                                         sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 100));
                                       } else {
                                         sink.done();
                                       }
                                       return true;
                                     },
                                     "application/octet-stream")
              : fixture->client->Put(target.c_str(), body, "application/octet-stream");
  FUZZ_CHECK(static_cast<bool>(result), "an upload got no answer");

  // Which stream this address names, when it names one of ours.
  std::string named;
  for (const auto& [stream, address] : fixture->uploads) {
    if (path == address.path) named = stream;
  }
  const bool authentic = !named.empty() && expires == fixture->uploads[named].expires &&
                         sig == fixture->uploads[named].sig;
  if (result->status == 200) {
    FUZZ_CHECK(authentic, "an upload was stored under a tampered address");
    FUZZ_CHECK(body.size() <= kMaxUpload, "an upload over the limit was stored");
    fixture->stored[named] = body;
  } else {
    FUZZ_CHECK(!authentic || body.size() > kMaxUpload, "an authentic upload within the limit was refused");
    FUZZ_CHECK(result->status == 403 || result->status == 404 || result->status == 413,
               "an upload was refused with an unexpected status");
  }
  for (const auto& [stream, text] : fixture->stored) {
    FUZZ_CHECK(fileText(fixture->service->uploads().pathFor(fixture->playtest, stream)) == text,
               "a stored file is not the last upload taken");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new Fixture;
  char pattern[] = "/tmp/vantorix-service-fuzz-XXXXXX";
  fixture->dir = mkdtemp(pattern);
  std::atexit([] { std::filesystem::remove_all(fixture->dir); });
  Settings settings;
  settings.dataDir = fixture->dir;
  settings.port = 0;
  settings.maxUploadBytes = kMaxUpload;
  fixture->service = std::make_unique<Service>(settings);
  fixture->service->players().add(kPlayer, kPassword);
  const PlaytestStart start = fixture->service->startPlaytest(kPlayer);
  fixture->token = start.launchToken;
  fixture->playtest = start.playtest.id;
  fixture->uploads["game"] = splitAddress(start.gameEventUrl, "game");
  fixture->uploads["input"] = splitAddress(start.inputEventUrl, "input");
  for (const std::string stream : {"game", "input"}) {
    const std::string url = fixture->service->signer().signedUploadUrl(
        "http://127.0.0.1", fixture->uploads[stream].path, Service::nowSeconds() - 60);
    fixture->expired[stream] = splitAddress(url, stream);
  }
  fixture->server = std::make_unique<ServiceServer>(*fixture->service);
  const int port = fixture->server->bind("127.0.0.1", 0);
  fixture->server->start();
  fixture->client = std::make_unique<httplib::Client>("127.0.0.1", port);
  // A fresh connection per request: on a kept-alive one the server's answer
  // waits on delayed acknowledgements (it does not set TCP_NODELAY), which
  // costs some 30 ms a request.
  fixture->client->set_keep_alive(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A login that reaches the password check costs a memory-hard hash, so
  // logins get one input in eight.
  const int kind = input.ConsumeIntegralInRange(0, 7);
  if (kind == 0) {
    login(input);
  } else if (kind <= 3) {
    tokenCheck(input);
  } else {
    upload(input);
  }
  return 0;
}
