// Packing benchmark driver. Each phase runs in its own process so that its peak memory is its own:
//   vk_pack_bench generate <project> <megabytes>   synthetic application of many files
//   vk_pack_bench generate-text <project> <megabytes>   the same of source text only, as the
//                                                  JavaScript of real packages
//   vk_pack_bench checksum|bin|binfile|zip|zipfile|read <project> <bin>
//                                                  (binfile, zipfile: the archive alone, silent)
// A phase prints lines "<step> <seconds> <bytes> <peak resident kB>"; "bin" the integrity key and
// the archive together, "zip" the archive ("zip") and then its key ("zipkey").
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/fs.h"
#include "os/host.h"
#include "core/packaging/archive.h"
#include "core/packaging/integrity_key.h"
#include "core/packaging/reader/reader.h"
#include "vk/integrity_public_key.h"

namespace fs = std::filesystem;

namespace {

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

const char* const kWords[] = {"function", "return", "const", "let", "require", "module", "exports", "this",
                              "value", "options", "callback", "undefined", "null", "if", "else", "for",
                              "new", "Promise", "await", "async", "=>", "{", "}", "(", ")", ";", "\n  ",
                              "buffer", "length", "index", "error", "throw", "typeof", "string", "object"};

// Source-like text: compresses about as well as bundled JavaScript does.
std::string text(Rng& rng, size_t size) {
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    out += kWords[rng.Below(std::size(kWords))];
    out += rng.Below(5) == 0 ? fmt::format("_{}", rng.Below(1000)) : " ";
  }
  out.resize(size);
  return out;
}

std::string binary(Rng& rng, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng.Next();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

void writeFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

vk::SourceSet sourceSet(const fs::path& project) {
  vk::SourceSet set{{"node_modules/vorkantel", "node_modules/vorkantel"},
                    {"vorkantel.conf.json", "vorkantel.conf.json"},
                    {"package.json", "package.json"},
                    {"out", "out"}};
  for (const auto& e : fs::directory_iterator(project / "node_modules")) {
    std::string name = e.path().filename().string();
    if (name != "vorkantel") set["node_modules/" + name] = "node_modules/" + name;
  }
  return set;
}

uint64_t totalBytes(const fs::path& project, const vk::SourceSet& set) {
  uint64_t total = 0;
  auto files = vk::collectFiles(project, set);
  if (!files) return 0;
  for (const auto& f : *files) total += f.size;
  return total;
}

int generate(const fs::path& project, uint64_t megabytes, bool textOnly) {
  Rng rng;
  uint64_t target = megabytes << 20;
  uint64_t written = 0;
  auto add = [&](const fs::path& rel, const std::string& data) {
    writeFile(project / rel, data);
    written += data.size();
  };
  add("package.json", "{\"name\":\"bench\",\"version\":\"1.0.0\"}\n");
  add("vorkantel.conf.json", "{\"name\":\"Bench\"}\n");
  add("out/main/index.js", text(rng, 400 << 10));
  add("out/renderer/index.html", text(rng, 2 << 10));
  add("out/renderer/assets/index.js", text(rng, 2 << 20));
  // About 40% in a few large binaries, the rest in many small and medium source files.
  for (int i = 0; !textOnly && written < target * 4 / 10; ++i)
    add(fs::path(fmt::format("node_modules/native-{}", i)) / "build/addon.node", binary(rng, (6 + rng.Below(6)) << 20));
  for (int pkg = 0; written < target; ++pkg) {
    fs::path dir = pkg % 10 == 0 ? fs::path(fmt::format("node_modules/vorkantel/part-{}", pkg))
                                 : fs::path(fmt::format("node_modules/pkg-{}", pkg));
    add(dir / "package.json", "{\"name\":\"p\"}\n");
    for (int f = 0; f < 40 && written < target; ++f) {
      size_t size = rng.Below(10) == 0 ? (64 << 10) + rng.Below(448 << 10) : 512 + rng.Below(16 << 10);
      add(dir / fmt::format("lib/sub{}", f % 4) / fs::path(fmt::format("m{}.js", f)), text(rng, size));
    }
  }
  std::printf("generated %llu bytes\n", static_cast<unsigned long long>(written));
  return 0;
}

long peakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int fail(const vk::Error& e) {
  std::fprintf(stderr, "error: %s\n", e.Message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vk::SetHostPlatform();
  if (argc == 4 && (std::string(argv[1]) == "generate" || std::string(argv[1]) == "generate-text"))
    return generate(argv[2], std::strtoull(argv[3], nullptr, 10), std::string(argv[1]) == "generate-text");
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s generate|generate-text <project> <MB> | checksum|bin|binfile|zip|zipfile|read <project> <bin>\n", argv[0]);
    return 2;
  }
  std::string phase = argv[1];
  fs::path project = argv[2];
  fs::path bin = argv[3];
  vk::SourceSet set = sourceSet(project);
  // binfile and zipfile are timed from outside, against their anchors' processes, so they do not
  // walk the tree once more.
  const bool silent = phase == "binfile" || phase == "zipfile";
  uint64_t bytes = silent ? 0 : totalBytes(project, set);
  fs::path resources = bin / "resources";

  auto start = std::chrono::steady_clock::now();
  if (phase == "checksum") {
    auto sum = vk::GetSourcesChecksum(project, set);
    if (!sum) return fail(sum.error());
  } else if (phase == "bin" || phase == "binfile") {
    // As a build does it: one listing, the checksum pass, the key, the archive held to the seal.
    auto key = vk::PackAndSealBinary(resources, project, set);
    if (!key) return fail(key.error());
    if (silent) return 0;
  } else if (phase == "zip" || phase == "zipfile") {
    if (auto st = vk::MakeDirs(resources); !st) return fail(st.error());
    // ZIP_THREADS, ZIP_BUDGET_MB, ZIP_WHOLE_KB and ZIP_BLOCK_KB try other limits.
    vk::ZipWriteLimits limits;
    if (const char* t = std::getenv("ZIP_THREADS")) limits.threads = static_cast<unsigned>(std::atoi(t));
    if (const char* b = std::getenv("ZIP_BUDGET_MB")) limits.budget = std::strtoull(b, nullptr, 10) << 20;
    if (const char* w = std::getenv("ZIP_WHOLE_KB")) limits.wholeBufferLimit = std::strtoull(w, nullptr, 10) << 10;
    if (const char* k = std::getenv("ZIP_BLOCK_KB")) limits.blockSize = std::strtoull(k, nullptr, 10) << 10;
    auto st = vk::PackageFilesIntoZip(resources / "app.zip", project, set, limits);
    if (!st) return fail(st.error());
    if (silent) return 0;
    // The archive alone, as zip(1) makes it; then the key from its checksum, as a build does.
    auto zipDone = std::chrono::steady_clock::now();
    std::printf("zip %.3f %llu %ld\n", std::chrono::duration<double>(zipDone - start).count(),
                static_cast<unsigned long long>(bytes), peakKb());
    start = zipDone;
    phase = "zipkey";
    auto key = vk::GenerateRuntimeKey(resources);
    if (!key) return fail(key.error());
  } else if (phase == "read") {
    // Opens app.bin, checks the seal (decrypting everything once) and extracts it.
    auto app = vk::AppArchive::Open(resources, vk::generated::kIntegrityPublicKeyPem);
    if (!app) return fail(app.error());
    auto st = app->ExtractTo(bin / "extracted");
    if (!st) return fail(st.error());
  } else {
    std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
    return 2;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.3f %llu %ld\n", phase.c_str(), seconds, static_cast<unsigned long long>(bytes), peakKb());
  return 0;
}
