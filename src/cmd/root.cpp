#include "cmd/root.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/cli.h"
#include "util/console.h"
#include "os/host.h"
#include "os/exe_path.h"
#include "project/layout.h"
#include "core/pipeline/build.h"
#include "core/pipeline/dev.h"
#include "core/pipeline/gen.h"
#include "core/installer/pack.h"
#include "ico/ico.h"

namespace vk::cmd {
namespace {

const char* kVerboseHelp = "enable verbose mode, providing additional details during execution";

void failOn(const vk::Status& result, std::string_view message, std::string_view command) {
  if (!result) Fail(result.error(), message, command);
}

int runRoot(const ParsedFlags& flags, bool bareCommandLine, const Command& root, const std::vector<Command>& commands) {
  if (bareCommandLine) {
    std::string help = HelpText(root, commands, nullptr);
    std::fwrite(help.data(), 1, help.size(), stdout);
    return 0;
  }
  if (flags.Bool("version")) {
    auto version = GetVorkantelVersion();
    if (!version) return 1;  // the read or parse error was printed already
    WriteOut(*version + "\n");
  }
  return 0;
}

int runBuild(const ParsedFlags& flags) {
  Verbose = flags.Bool("verbose");
  BuildParams params;
  params.IsProduction = true;
  params.PrintApplicationLocation = true;
  failOn(Build(params), "Failed to build and pack application for the production", "npm run build");
  return 0;
}

int runDev(const ParsedFlags& flags) {
  int64_t inspect = flags.Int("inspect");
  int64_t remoteDebuggingPort = flags.Int("remote-debugging-port");
  Verbose = flags.Bool("verbose");
  failOn(Dev(inspect, remoteDebuggingPort, flags.args), "Failed to build and run application in development mode",
         "npm run dev");
  return 0;
}

int runGen(const ParsedFlags& flags) {
  Verbose = flags.Bool("verbose");
  failOn(Gen(), "Failed to generate code from Protobuf definitions", "npm run gen");
  return 0;
}

int runIcon(const ParsedFlags& flags) {
  Verbose = true;  // the command always reports in detail
  auto result = ico::GenerateIcon(flags.String("sources"), flags.String("output"));
  if (!result) Fail(vk::Error(result.error()), "Failed to generate application icon", "npm run vorkantel icon");
  return 0;
}

int runPack(const ParsedFlags& flags) {
  Verbose = flags.Bool("verbose");
  PackParams params;
  params.ReleasesDir = flags.String("releases");
  failOn(Pack(params), "Failed to create installer", "npm run pack");
  return 0;
}

}  // namespace

int Execute(int argc, char** argv) {
  SetHostPlatform();
  if (auto st = InitExecutablePath(); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  const Flag verbose{"verbose", FlagType::Bool, kVerboseHelp, "false"};
  const std::vector<Command> commands = {
      {"build", "Build and pack application for production", {verbose}, runBuild},
      {"dev",
       "Build and run application in development mode",
       {verbose,
        {"inspect", FlagType::Int, "the port for debugging the main process", "0"},
        {"remote-debugging-port", FlagType::Int, "the port for debugging the renderer process", "0"}},
       runDev},
      {"gen", "Generate code from Protobuf definitions", {verbose}, runGen},
      {"icon",
       "Generate the application icon",
       {{"sources", FlagType::String, "the directory with the source PNG files to generate the icon from", ""},
        {"output", FlagType::String, "the path to the output icon file", "assets/app.ico"}},
       runIcon},
      {"pack",
       "Create the installer from already-built application",
       {{"verbose", FlagType::Bool, "enable verbose mode", "false"},
        {"releases", FlagType::String, "absolute path to a directory with previous releases", ""}},
       runPack},
  };
  Command root{"vorkantel", "The Vorkantel command line tool", {{"version", FlagType::Bool, "print version", "false"}}, {}};
  const bool bare = args.empty();
  root.run = [&](const ParsedFlags& flags) { return runRoot(flags, bare, root, commands); };
  return vk::cmd::Execute(root, commands, args);
}

}  // namespace vk::cmd
