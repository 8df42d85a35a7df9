#include "cmd/root.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/cli.h"
#include "util/console.h"
#include "os/command_line.h"
#include "os/host.h"
#include "os/exe_path.h"
#include "os/fs.h"
#include "os/run_lock.h"
#include "os/run_temp.h"
#include "os/stop_signals.h"
#include "os/terminal.h"
#include "project/layout.h"
#include "project/npm_script.h"
#include "project/run_context.h"
#include "core/pipeline/build.h"
#include "core/pipeline/dev.h"
#include "core/pipeline/gen.h"
#include "core/pipeline/info.h"
#include "core/installer/pack.h"
#include "ico/ico.h"

namespace vk::cmd {
namespace {

// Takes the project's lock for one build of a run that does not hold it all along.
using ProjectLocker = std::function<Result<std::optional<RunLock>>()>;

const char* kVerboseHelp = "enable verbose mode, providing additional details during execution";

// Runs a command's work; an exception that a library let through becomes its error, so no
// command ends with "terminate called".
vk::Status guarded(const std::function<vk::Status()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Err(fmt::format("unexpected failure: {}", e.what()));
  }
}

// In a project, one build at a time: a second one says which run holds the project and waits.
// `file` is the project's lock file or the development run's (DevLockFile).
Result<std::optional<RunLock>> lockProject(const fs::path& projectDir, const fs::path& file, std::string_view name) {
  if (!IsProjectDir(projectDir)) return std::nullopt;  // the entry reports the missing project
  VK_ASSIGN_OR_RETURN(RunLock lock, RunLock::Acquire(file, fmt::format("vorkantel {}", name),
                                                     [](const std::string& heldBy) {
                                                       Println(WaitingForRunText("this project", heldBy));
                                                     }));
  return std::optional<RunLock>(std::move(lock));
}

// The process's environment, as the command boundary hands it down.
const char* processEnv(const char* name) { return std::getenv(name); }

// The command's verbose switch joins the console settings read at start, its one holder.
void setVerbose(bool verbose) {
  console::Settings settings = console::Current();
  settings.Verbose = verbose;
  console::Configure(settings);
}

// How long a command holds the project: all of its run, or (a development run) its builds only,
// while the application's own lock keeps other development builds out of build/bin.
enum class LockScope { WholeRun, Builds };

// Reads the run context, locks the project and calls the entry; any of them failing ends the
// process with the report. With LockScope::Builds the entry gets the lock-taker for its builds.
int runEntry(const fs::path& executable, bool verbose, std::string_view name, std::string_view message,
             std::string_view command, LockScope scope,
             const std::function<vk::Status(RunContext&, const ProjectLocker&)>& entry) {
  setVerbose(verbose);
  // Before any thread starts: a stop ends the running child and waits for it, then the lock goes.
  WatchStopSignals();
  // Temporary work that a killed run left behind goes now.
  RemoveStaleRunTempDirs();
  auto ctx = ReadRunContext(executable, processEnv);
  if (!ctx) Fail(ctx.error(), message, command);
  ctx->Command = name;
  // The hint names the npm script the user ran, where that runs this command.
  const std::string npm = NpmCommandFor(ctx->ProjectDir, processEnv, name, command);
  const fs::path projectDir = ctx->ProjectDir;
  auto lock = lockProject(projectDir, scope == LockScope::WholeRun ? ProjectLockFile(projectDir) : DevLockFile(projectDir),
                          name);
  if (!lock) Fail(lock.error(), message, npm);
  ProjectLocker lockBuild;
  if (scope == LockScope::Builds)
    lockBuild = [projectDir, name] { return lockProject(projectDir, ProjectLockFile(projectDir), name); };
  auto result = guarded([&] { return entry(*ctx, lockBuild); });
  // Stopped: the child has ended; the lock is given up only now. A development run whose
  // application was stopped ends well, as the stop is how it is meant to end.
  if (int sig = StopSignalReceived(); sig != 0 && !(result && name == "dev")) {
    if (lock && *lock) (*lock)->Release();
    Println(fmt::format("vorkantel {} stopped: {}", name, StopSignalName(sig)));
    return 128 + sig;
  }
  if (!result) Fail(result.error(), message, npm);
  return 0;
}

int runEntry(const fs::path& executable, bool verbose, std::string_view name, std::string_view message,
             std::string_view command, const std::function<vk::Status(RunContext&)>& entry) {
  return runEntry(executable, verbose, name, message, command, LockScope::WholeRun,
                  [&](RunContext& ctx, const ProjectLocker&) { return entry(ctx); });
}

int runRoot(const ParsedFlags& flags, const fs::path& executable, const Command& root,
            const std::vector<Command>& commands) {
  // Nothing at all on the command line ("--" alone included): the help.
  if (flags.args.empty() && flags.changed.empty()) {
    std::string help = HelpText(root, commands, nullptr);
    std::fwrite(help.data(), 1, help.size(), stdout);
    return 0;
  }
  if (flags.Bool("version")) {
    auto version = GetVorkantelVersion(ExecutableGrandParent(executable));
    if (!version) return 1;  // the read or parse error was printed already
    WriteOut(*version + "\n");
  }
  return 0;
}

int runBuild(const ParsedFlags& flags, const fs::path& executable) {
  BuildParams params;
  params.IsProduction = true;
  params.PrintApplicationLocation = true;
  return runEntry(executable, flags.Bool("verbose"), "build", "Failed to build and pack application for the production",
                  "npm run build", [&](RunContext& ctx) { return Build(ctx, params); });
}

int runDev(const ParsedFlags& flags, const fs::path& executable) {
  const std::string message = "Failed to build and run application in development mode";
  const std::string command = "npm run dev";
  DevOptions options;
  options.InspectPort = flags.Int("inspect");
  options.RemoteDebuggingPort = flags.Int("remote-debugging-port");
  options.AppArgs = flags.args;
  options.Watch = flags.Bool("watch");
  // A failed rebuild of the loop is reported as a failed run would be, with the same hint.
  std::string hint = command;
  options.ReportFailure = [&](const vk::Error& err) {
    Println(Red(err.Message()));
    console::Error(message, hint);
  };
  std::string appFailure;
  const int status = runEntry(executable, flags.Bool("verbose"), "dev", message, command, LockScope::Builds,
                              [&](RunContext& ctx, const ProjectLocker& lockBuild) -> vk::Status {
                                hint = NpmCommandFor(ctx.ProjectDir, processEnv, "dev", command);
                                options.LockBuild = lockBuild;
                                VK_ASSIGN_OR_RETURN(DevEnd end, Dev(ctx, options));
                                appFailure = std::move(end.AppFailure);
                                return {};
                              });
  // The build was fine: the application's own failing end is its report, and the command fails.
  if (status == 0 && !appFailure.empty()) {
    Println(Red(appFailure));
    return 1;
  }
  return status;
}

int runGen(const ParsedFlags& flags, const fs::path& executable) {
  return runEntry(executable, flags.Bool("verbose"), "gen", "Failed to generate code from Protobuf definitions",
                  "npm run gen", [](RunContext& ctx) { return Gen(ctx); });
}

int runIcon(const ParsedFlags& flags) {
  setVerbose(true);  // the command always reports in detail
  const char* message = "Failed to generate application icon";
  const char* command = "npm run vorkantel icon";
  if (flags.Changed("from")) {
    if (flags.Changed("sources"))
      Fail(vk::Error("--from and --sources cannot be used together: --from makes every icon from one image, "
                     "--sources names a folder of five"),
           message, command);
    if (flags.String("from").empty()) Fail(vk::Error("--from needs the path of a PNG image"), message, command);
    // With one image, --output names the folder that gets every icon.
    const std::string output = flags.Changed("output") ? flags.String("output") : "assets";
    auto result = guarded([&] { return ico::GenerateIconsFromImage(flags.String("from"), output, HostFileAccess()); });
    if (!result) Fail(vk::Error(result.error()), message, command);
    return 0;
  }
  const std::string& sources = flags.String("sources");
  auto result = guarded([&] { return ico::GenerateIcon(sources, flags.String("output"), HostFileAccess()); });
  if (!result) {
    if (std::string hint = ico::MissingSourcesHint(sources, result.error(), HostFileAccess()); !hint.empty())
      Println(hint);
    Fail(vk::Error(result.error()), message, command);
  }
  return 0;
}

// What a bug report needs; ends with status 0 whatever is missing, as that is what it reports.
int runInfo(const ParsedFlags& flags, const fs::path& executable) {
  auto ctx = ReadRunContext(executable, processEnv);
  if (!ctx) Fail(ctx.error(), "Failed to show the information", "npm run vorkantel info");
  WriteOut(InfoReport(*ctx, flags.Bool("json")));
  return 0;
}

int runPack(const ParsedFlags& flags, const fs::path& executable) {
  PackParams params;
  params.ReleasesDir = flags.String("releases");
  return runEntry(executable, flags.Bool("verbose"), "pack", "Failed to create installer", "npm run pack",
                  [&](RunContext& ctx) { return Pack(ctx, params); });
}

}  // namespace

int Execute(int argc, char** argv) {
  // Read once at start: whole-command tests emulate another host through the environment.
  SetHostPlatform(std::getenv("VORKANTEL_TEST_ENV"), std::getenv("VORKANTEL_TEST_HOST"));
  // Colour and the spinner are decided once, before anything is printed.
  console::Settings consoleSettings = console::ReadSettings(processEnv, StdoutIsTerminal());
  consoleSettings.Columns = TerminalColumns;
  console::Configure(consoleSettings);
  // A console tool double-clicked in the file manager would flash its help and vanish.
  if (IsWindows && StartedFromFileManager()) {
    Println("This is a command line tool.");
    Println("");
    Println("You need to open cmd.exe and run it from there.");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  auto executable = ReadExecutablePath();
  if (!executable) {
    std::fprintf(stderr, "%s\n", executable.error().Message().c_str());
    return 1;
  }
  const fs::path exe = *executable;

  std::vector<std::string> args = CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  const Flag verbose{"verbose", FlagType::Bool, kVerboseHelp, "false"};
  const std::vector<Command> commands = {
      {"build", "Build and pack application for production", {verbose},
       [&](const ParsedFlags& f) { return runBuild(f, exe); }},
      {"dev",
       "Build and run application in development mode",
       {verbose,
        {"inspect", FlagType::Int, "the port for debugging the main process", "0"},
        {"remote-debugging-port", FlagType::Int, "the port for debugging the renderer process", "0"},
        {"watch", FlagType::Bool, "rebuild and restart the application when its code changes", "false", 'w'}},
       [&](const ParsedFlags& f) { return runDev(f, exe); },
       // npm takes the first "--" for itself: the application's arguments need a second one.
       "[-- application arguments]",
       "Arguments for the application go after \"--\": vorkantel dev -- --my-flag value\n"
       "Through npm the separator is given twice, once for npm and once for vorkantel:\n"
       "  npm run dev -- -- --my-flag value"},
      {"gen", "Generate code from Protobuf definitions", {verbose},
       [&](const ParsedFlags& f) { return runGen(f, exe); }},
      {"icon",
       "Generate the application icon",
       {{"sources", FlagType::String, "the directory with the source PNG files to generate the icon from", ""},
        {"output", FlagType::String,
         "the path to the output icon file; with --from, the folder for every icon (default \"assets\" then)",
         "assets/app.ico"},
        {"from", FlagType::String,
         "one square PNG of at least 1024x1024 pixels to make app.ico, app.icns and icons/<size>x<size>.png from, "
         "in place of the five images icon_16x16.png, icon_24x24.png, icon_32x32.png, icon_48x48.png and "
         "icon_256x256.png that are read from the --sources folder (the working directory by default)",
         ""}},
       runIcon},
      {"info", "Show what a bug report needs", {{"json", FlagType::Bool, "print the report as JSON", "false"}},
       [&](const ParsedFlags& f) { return runInfo(f, exe); }},
      {"pack",
       "Create the installer from already-built application",
       {{"verbose", FlagType::Bool, "enable verbose mode", "false"},
        {"releases", FlagType::String, "absolute path to a directory with previous releases", ""}},
       [&](const ParsedFlags& f) { return runPack(f, exe); }},
  };
  Command root{"vorkantel", "The Vorkantel command line tool", {{"version", FlagType::Bool, "print version", "false"}}, {}};
  root.run = [&](const ParsedFlags& flags) { return runRoot(flags, exe, root, commands); };
  return vk::cmd::Execute(root, commands, args);
}

}  // namespace vk::cmd
