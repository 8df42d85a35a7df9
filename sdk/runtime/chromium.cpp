// The stand-in runtime "chromium" (also "chromium.exe" and the macOS bundle's executable): opens
// the packed application beside it (in the bundle's resources on macOS), checks its integrity
// signature, unpacks it into a private temporary folder (programs of packages with the execute bits
// of their copies in resources/app) and runs its main bundle with node.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app_info.h"
#include "child_process.h"
#include "core/packaging/reader/reader.h"
#include "os/command_line.h"
#include "os/exe_path.h"
#include "util/path.h"
#include "util/text.h"
#include "native_client.h"
#include "private_dir.h"
#include "runtime_layout.h"
#include "stand_in/public_key.h"
#include "switches.h"

namespace fs = std::filesystem;
using namespace vk;
using namespace vk::stand_in;

namespace {

// Replaced by the executable's own file name once run knows it; a failure before that is reported
// under this name.
std::string gProgram = "chromium";

// Returns 1 so that a caller can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", gProgram.c_str(), message.c_str());
  return 1;
}

// The build leaves the add-ons and programs of packages unpacked in resources/app as well, with
// their modes, which app.bin cannot record: the sealed bytes run, with those copies' execute bits.
void takeExecuteBits(const fs::path& unpacked, const fs::path& appDir) {
  std::error_code ec;
  if (!fs::is_directory(unpacked, ec)) return;
  constexpr fs::perms kExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (auto it = fs::recursive_directory_iterator(unpacked, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    const fs::perms bits = it->status(ec).permissions() & kExecute;
    const fs::path target = appDir / it->path().lexically_relative(unpacked);
    if (bits == fs::perms::none || !fs::is_regular_file(fs::symlink_status(target, ec))) continue;
    fs::permissions(target, bits, fs::perm_options::add, ec);
  }
}

int run(const std::vector<std::string>& args) {
  std::error_code ec;
  auto self = ReadExecutablePath();
  if (!self) return fail("cannot find the runtime's own executable: " + self.error().Message());
  const fs::path exe = *self;
  gProgram = PathText(exe.filename());
  const RuntimeLayout layout = LayoutOf(exe);

  auto switches = ParseSwitches(args);
  if (!switches) return fail(switches.error().Message());
  if (switches->EnableLogging == "stderr") {
    for (const std::string& s : switches->Given) std::fprintf(stderr, "[%s] switch %s\n", gProgram.c_str(), s.c_str());
    std::fprintf(stderr, "[%s] application arguments %s\n", gProgram.c_str(), ListText(switches->AppArgs).c_str());
  }

  InstallSignalForwarding();

  const fs::path& resources = layout.Resources;
  auto archive = AppArchive::Open(resources, kIntegrityPublicKeyPem);
  if (!archive) return fail("refusing to start the application: " + archive.error().Message());

  auto dir = PrivateDir::Create("vorkantel-app-");
  if (!dir) return fail(dir.error().Message());
  if (auto st = archive->ExtractTo(dir->Path()); !st) return fail("unpacking the application: " + st.error().Message());
  takeExecuteBits(resources / "app", dir->Path());
  if (int sig = PendingSignal(); sig != 0) return 128 + sig;

  auto info = ReadAppInfo(dir->Path() / "vorkantel.conf.json");
  if (!info) return fail(info.error().Message());
  const fs::path mainBundle = dir->Path() / "out" / "main" / "index.js";
  if (!fs::is_regular_file(mainBundle, ec)) return fail("the application has no main bundle out/main/index.js");

  std::vector<std::string> env = {
      "VORKANTEL_APP_NAME=" + info->Name,
      "VORKANTEL_APP_VERSION=" + info->Version,
      "VORKANTEL_APP_PATH=" + PathText(dir->Path()),
      "VORKANTEL_RESOURCES_PATH=" + PathText(resources),
      "VORKANTEL_EXE_PATH=" + PathText(exe),
      "VORKANTEL_LOCALES=" + LocaleList(layout),
      "VORKANTEL_ARCHIVE=" + std::string(archive->Encrypted() ? "app.bin" : "app.zip"),
  };
  if (!switches->AppIcon.empty()) env.push_back("VORKANTEL_APP_ICON=" + switches->AppIcon);
  if (switches->RemoteDebuggingPort > 0)
    env.push_back("VORKANTEL_REMOTE_DEBUGGING_PORT=" + std::to_string(switches->RemoteDebuggingPort));
  auto native = QueryNativeClient(layout.NativeLibrary);
  if (!native) {
    std::fprintf(stderr, "%s: warning: %s\n", gProgram.c_str(), native.error().Message().c_str());
  } else if (!native->empty()) {
    env.push_back("VORKANTEL_NATIVE_INFO=" + *native);
  }

  std::vector<std::string> nodeArgs;
  if (switches->InspectPort > 0) nodeArgs.push_back("--inspect=" + std::to_string(switches->InspectPort));
  nodeArgs.push_back(PathText(mainBundle));
  nodeArgs.insert(nodeArgs.end(), switches->AppArgs.begin(), switches->AppArgs.end());

  std::fflush(stdout);
  std::fflush(stderr);
  auto status = RunChild("node", nodeArgs, env);
  if (!status) return fail(status.error().Message() + " (the stand-in runtime runs the application with node from PATH)");
  return *status;
}

}  // namespace

int main(int argc, char** argv) {
  // Returning (rather than exiting) lets the private folder be removed on every way out.
  std::vector<std::string> args = CommandLineArguments(argc, argv);
  // Drops the program's own name, leaving switches and application arguments.
  if (!args.empty()) args.erase(args.begin());
  return run(args);
}
