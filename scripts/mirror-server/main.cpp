// vk_mirror_server: serves a folder (the download mirror) on 127.0.0.1 until SIGINT or SIGTERM.
//   vk_mirror_server [--port N] [--url-file FILE] [--quiet] FOLDER
// Prints "Serving FOLDER at URL" once it listens, then one line per request unless --quiet; with
// --url-file also writes URL there, for scripts that start it in the background.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/fs.h"
#include "mirror.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vk_mirror_server [--port N] [--url-file FILE] [--quiet] FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, urlFile;
  int port = 0;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) return usage();
      port = static_cast<int>(p);
    } else if (a == "--url-file" && i + 1 < argc) {
      urlFile = argv[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else if (!a.empty() && a[0] != '-' && root.empty()) {
      root = a;
    } else {
      return usage();
    }
  }
  if (root.empty()) return usage();

  // Signals are taken synchronously below, so every thread blocks them from the start.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto server = vk::mirror::MirrorServer::Start(root, port, [quiet](const vk::mirror::Request& r) {
    if (quiet) return;
    std::printf("%s %s -> %d\n", r.Method.c_str(), r.Path.c_str(), r.Status);
    std::fflush(stdout);
  });
  if (!server) {
    std::fprintf(stderr, "vk_mirror_server: %s\n", server.error().Message().c_str());
    return 1;
  }
  const std::string url = (*server)->Url();
  if (!urlFile.empty()) {
    if (auto st = vk::WriteFileAtomic(urlFile, url + "\n"); !st) {
      std::fprintf(stderr, "vk_mirror_server: %s\n", st.error().Message().c_str());
      return 1;
    }
  }
  std::printf("Serving %s at %s\n", root.c_str(), url.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  (*server)->Stop();
  return 0;
}
