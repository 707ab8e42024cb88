// veltrano-devservice: the local course service for development and tests.
//
//   veltrano-devservice [--port N] [--host 127.0.0.1] [--rtmp-url rtmp://...] [--seed file]
//                       [--tls-cert cert.pem --tls-key key.pem] [--token TOKEN:ACCOUNT ...]
//
// --port 0 picks a free port. With a certificate and key it serves https. On start it prints
// "Listening on http://host:port" (the base address for VELTRANO_SERVICE_URL) and serves until it
// is ended. Each --token is taken as issued to ACCOUNT by an earlier run, so a test can stop
// the service and start it again on the same port without signing the program in again.
#include <json/reader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "course_service.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: veltrano-devservice [--port N] [--host ADDRESS] [--rtmp-url URL] "
               "[--seed FILE] [--tls-cert FILE --tls-key FILE] [--token TOKEN:ACCOUNT]\n");
  return 2;
}

bool LoadSeed(const std::string& path, Json::Value* seed) {
  std::ifstream file(path);
  if (!file)
    return false;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::string errors;
  return Json::parseFromStream(builder, file, seed, &errors);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8090;
  std::string host = "127.0.0.1";
  devservice::ServiceOptions options;
  std::string seedPath = VELTRANO_DEVSERVICE_SEED;
  std::string tlsCert;
  std::string tlsKey;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    std::string value = argv[++i];
    if (arg == "--port")
      port = std::atoi(value.c_str());
    else if (arg == "--host")
      host = value;
    else if (arg == "--rtmp-url")
      options.rtmpUrl = value;
    else if (arg == "--seed")
      seedPath = value;
    else if (arg == "--tls-cert")
      tlsCert = value;
    else if (arg == "--tls-key")
      tlsKey = value;
    else if (arg == "--token" && value.find(':') != std::string::npos)
      options.tokens[value.substr(0, value.find(':'))] = value.substr(value.find(':') + 1);
    else
      return Usage();
  }
  if (!LoadSeed(seedPath, &options.seed)) {
    std::fprintf(stderr, "veltrano-devservice: cannot read the seed file %s\n", seedPath.c_str());
    return 1;
  }
  while (!options.rtmpUrl.empty() && options.rtmpUrl.back() == '/')
    options.rtmpUrl.pop_back();

  if (tlsCert.empty() != tlsKey.empty())
    return Usage();
  std::unique_ptr<httplib::Server> serverOwner;
  if (tlsCert.empty())
    serverOwner = std::make_unique<httplib::Server>();
  else
    serverOwner = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
  httplib::Server& server = *serverOwner;
  if (!server.is_valid()) {
    std::fprintf(stderr, "veltrano-devservice: cannot use the certificate %s\n", tlsCert.c_str());
    return 1;
  }
  devservice::CourseService service(options);
  service.Install(server);
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "veltrano-devservice: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  const std::string base =
      (tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(bound);
  service.SetBaseUrl(base);
  std::printf("Listening on %s\n", base.c_str());
  std::printf("Push addresses: %s/lesson-<id>\n", options.rtmpUrl.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
