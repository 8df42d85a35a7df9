#include "core/pipeline/dev.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/pipeline/build.h"
#include "core/pipeline/dev_watch.h"
#include "os/file_watch.h"
#include "os/fs.h"
#include "os/placement.h"
#include "os/runner.h"
#include "os/stop_signals.h"
#include "os/tree_stop.h"
#include "project/app_paths.h"
#include "project/config.h"
#include "project/layout.h"
#include "project/platform.h"
#include "util/cmdline_quote.h"
#include "util/console.h"

namespace vk {

namespace {

// A save of many files is one rebuild: changes are gathered until none came for this long.
constexpr std::chrono::milliseconds kQuietPeriod{200};

// One development build, holding the project only while it builds.
Status devBuild(RunContext& ctx, const Platform& platform, const DevOptions& options) {
  std::optional<RunLock> lock;
  if (options.LockBuild) {
    VK_ASSIGN_OR_RETURN(lock, options.LockBuild());
  }
  BuildParams params;
  params.SkipSignNotarization = true;
  params.PrintApplicationLocation = true;
  const fs::path binDir = GetBuildBinDir(platform, ctx.ProjectDir, true, "");
  // The bin folder is reused: what an earlier run placed and this one does not goes.
  PlacementLog placed;
  VK_TRY(Build(ctx, params));
  return RemoveStalePlacements(binDir, placed.Take());
}

using AppRun = std::function<Status(TreeStop&)>;

// Starts the application, one run at a time, from one thread that lives as long as the loop: a
// child that is to end with its parent is tied to the thread that started it.
class AppThread {
 public:
  explicit AppThread(std::function<void()> onEnd) : onEnd_(std::move(onEnd)), thread_([this] { loop(); }) {}
  ~AppThread() {
    StopAndWait();
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  AppThread(const AppThread&) = delete;
  AppThread& operator=(const AppThread&) = delete;

  // Starts run; the previous run must have ended.
  void Start(AppRun run) {
    std::lock_guard lock(mu_);
    run_ = std::move(run);
    stop_ = std::make_unique<TreeStop>();
    pending_ = true;
    ended_.reset();
    cv_.notify_all();
  }

  // Ends a running application with its whole tree and waits until it has ended; its end is
  // then not reported.
  void StopAndWait() {
    std::unique_lock lock(mu_);
    TreeStop* stop = stop_.get();
    if (stop == nullptr) return;
    if (pending_ || running_) {
      lock.unlock();
      stop->Stop();
      lock.lock();
      cv_.wait(lock, [&] { return !pending_ && !running_; });
    }
    ended_.reset();
    // A helper the application left in its group goes with it.
    lock.unlock();
    stop->EndLeftovers();
  }

  // Whether the last run was ended by the tool's own stop where the runner took it (Windows).
  bool Interrupted() {
    std::lock_guard lock(mu_);
    return stop_ != nullptr && stop_->Interrupted();
  }

  // The result of a run that ended by itself, once.
  std::optional<Status> TakeEnded() {
    std::lock_guard lock(mu_);
    std::optional<Status> out = std::move(ended_);
    ended_.reset();
    return out;
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return pending_ || quit_; });
      if (quit_ && !pending_) return;
      AppRun run = std::move(run_);
      TreeStop* stop = stop_.get();
      pending_ = false;
      running_ = true;
      lock.unlock();
      Status result = run(*stop);
      lock.lock();
      running_ = false;
      ended_ = std::move(result);
      cv_.notify_all();
      lock.unlock();
      onEnd_();
      lock.lock();
    }
  }

  std::function<void()> onEnd_;
  std::mutex mu_;
  std::condition_variable cv_;
  AppRun run_;
  std::unique_ptr<TreeStop> stop_;
  bool pending_ = false;
  bool running_ = false;
  bool quit_ = false;
  std::optional<Status> ended_;
  std::thread thread_;
};

// "src/main/index.ts", "src/main/index.ts and 2 more".
std::string changeText(const std::vector<std::string>& changed) {
  if (changed.size() == 1) return changed.front();
  return fmt::format("{} and {} more", changed.front(), changed.size() - 1);
}

class DevLoop {
 public:
  DevLoop(RunContext& ctx, const Platform& platform, const DevOptions& options, std::unique_ptr<FileWatcher> watcher)
      : ctx_(ctx),
        platform_(platform),
        options_(options),
        watcher_(std::move(watcher)),
        app_([this] { watcher_->Wake(); }) {}

  Status Run() {
    SetStopListener([this](int) { watcher_->Wake(); });
    // One line per cycle: the rebuild's steps fold into it. Set while no other thread writes.
    console::Settings folded = console::Current();
    folded.FoldSteps = true;
    const console::Settings before = console::Configure(folded);
    Status result = loop();
    SetStopListener({});
    app_.StopAndWait();
    console::Configure(before);
    return result;
  }

 private:
  bool stopped() { return StopSignalReceived() != 0 || app_.Interrupted(); }

  Status watchAll() {
    const DevWatchRules rules(platform_, ctx_.ProjectDir, ctx_.SdkDir, *ctx_.AppConfig);
    for (const auto& [dir, scope] : rules.Folders()) {
      // A folder removed between the listing and the watch shows as the change it is.
      if (Status st = watcher_->Add(dir, scope); !st && !st.error().IsNotExist()) return st;
    }
    rules_.emplace(rules);
    return {};
  }

  void startApp() {
    std::shared_ptr<const App> app = ctx_.AppConfig;
    const fs::path projectDir = ctx_.ProjectDir;
    const DevOptions& o = options_;
    const bool verbose = ctx_.Verbose();
    app_.Start([this, app, projectDir, &o, verbose](TreeStop& stop) -> Status {
      const fs::path binDir = GetBuildBinDir(platform_, projectDir, true, "");
      return RunAppInDevMode(platform_, binDir, projectDir, *app, o.InspectPort, o.RemoteDebuggingPort, o.AppArgs,
                             verbose, &stop);
    });
  }

  // Says how an application that ended by itself ended; the loop goes on waiting.
  void reportEnded() {
    std::optional<Status> ended = app_.TakeEnded();
    if (!ended || stopped()) return;
    const std::string name = GetAppName(*ctx_.AppConfig);
    std::string text = name + " has ended";
    if (!*ended) {
      text = AppEndText(name, ended->error());
      if (text.empty()) text = ended->error().Message();
    }
    Println(text + "; waiting for a change...");
  }

  // The changes that count, gathered until the quiet period passes without more.
  Result<std::vector<std::string>> nextChanges() {
    std::vector<std::string> changed;
    auto take = [&](const std::vector<fs::path>& paths) {
      for (const fs::path& p : paths) {
        if (!rules_->Counts(p)) continue;
        std::string rel = rules_->Relative(p);
        if (std::ranges::find(changed, rel) == changed.end()) changed.push_back(std::move(rel));
      }
    };
    while (changed.empty()) {
      VK_ASSIGN_OR_RETURN(std::vector<fs::path> paths, watcher_->Wait(std::nullopt));
      if (stopped()) return changed;
      reportEnded();
      take(paths);
    }
    while (!stopped()) {
      VK_ASSIGN_OR_RETURN(std::vector<fs::path> more, watcher_->Wait(kQuietPeriod));
      if (more.empty()) break;
      take(more);
    }
    return changed;
  }

  Status loop() {
    VK_TRY(watchAll());
    Println("Watching for changes; Ctrl-C ends the loop.");
    startApp();
    while (!stopped()) {
      VK_ASSIGN_OR_RETURN(std::vector<std::string> changed, nextChanges());
      if (stopped()) break;
      app_.StopAndWait();
      const auto start = std::chrono::steady_clock::now();
      Status built = devBuild(ctx_, platform_, options_);
      if (stopped()) break;
      // Folders made since (src/ in a new project, a new @scope) are watched from now on.
      VK_TRY(watchAll());
      if (!built) {
        if (options_.ReportFailure) options_.ReportFailure(built.error());
        Println(changeText(changed) + ": the rebuild failed; waiting for a change...");
        continue;
      }
      startApp();
      Println(Green("↻") + " " + changeText(changed) + ": rebuilt " + ElapsedTime(start) + ", restarted");
    }
    return {};
  }

  RunContext& ctx_;
  const Platform platform_;
  const DevOptions& options_;
  std::unique_ptr<FileWatcher> watcher_;
  std::optional<DevWatchRules> rules_;
  AppThread app_;
};

}  // namespace

std::string AppEndText(const std::string& appName, const Error& exit) {
  const std::string& message = exit.Message();
  if (message.starts_with("exit status ")) return appName + " exited with status " + message.substr(12);
  if (message.starts_with("signal: ")) return appName + " was ended by signal: " + message.substr(8);
  return "";
}

Result<DevEnd> Dev(RunContext& ctx, const DevOptions& options) {
  VK_ASSIGN_OR_RETURN(const Platform platform, ctx.RequirePlatform());
  // The watcher is set up first: a project it cannot watch fails before anything is built.
  std::unique_ptr<FileWatcher> watcher;
  if (options.Watch) {
    VK_ASSIGN_OR_RETURN(watcher, FileWatcher::Create());
  }
  VK_TRY(devBuild(ctx, platform, options));

  console::Status(Green("✓") + " Running application in development mode...");
  NewLine();

  if (watcher) {
    DevLoop loop(ctx, platform, options, std::move(watcher));
    VK_TRY(loop.Run());
    return DevEnd{};
  }

  const fs::path binDir = GetBuildBinDir(platform, ctx.ProjectDir, true, "");
  Status ran = RunAppInDevMode(platform, binDir, ctx.ProjectDir, *ctx.AppConfig, options.InspectPort,
                               options.RemoteDebuggingPort, options.AppArgs, ctx.Verbose());
  if (ran) return DevEnd{};
  std::string end = AppEndText(GetAppName(*ctx.AppConfig), ran.error());
  if (end.empty()) return Err(std::move(ran).error());
  return DevEnd{.AppFailure = std::move(end)};
}

Status RunAppInDevMode(const Platform& platform, const fs::path& buildBinDir, const fs::path& projectDir,
                       const App& app, int64_t inspectPort, int64_t remoteDebuggingPort,
                       const std::vector<std::string>& appArgs, bool verbose, TreeStop* stop) {
  const fs::path executable = buildBinDir / platform.AppExecutable(GetAppName(app));
  VK_TRY(Stat(executable));

  std::vector<std::string> args;
  if (verbose) args.emplace_back("--enable-logging=stderr");
  if (platform.Kind == Os::Linux && app.Bundle && app.Bundle->Linux && !app.Bundle->Linux->Icon.empty()) {
    args.push_back("--app-icon=" + PathText(CleanPath(PathText(projectDir) + "/" + app.Bundle->Linux->Icon)));
  }
  if (inspectPort > 0) args.push_back("--inspect=" + std::to_string(inspectPort));
  if (remoteDebuggingPort > 0) args.push_back("--remote-debugging-port=" + std::to_string(remoteDebuggingPort));
  args.insert(args.end(), appArgs.begin(), appArgs.end());

  // No working directory: the application runs in the project directory, where the tool runs.
  // The wait covers every process the application starts, and stopping the tool (Ctrl-C, an
  // editor's stop button) ends them all rather than leaving them behind.
  // The output is only shown; an application may print for hours.
  ExecOptions options{.Echo = true, .Capture = CaptureMode::Dropped, .WholeTree = true, .Stop = stop};
  std::string command = PathText(executable);
  if (platform.Kind == Os::Windows && args.empty()) {
    // With no arguments the interpreter runs the path as a line of its own: quoted, so "&", "("
    // and ")" in the project's path stay text, and a "%" comes through the environment.
    const CmdPathArgument exe = CmdPath(command, "VORKANTEL_APP_EXECUTABLE");
    command = "\"" + exe.Bare + "\"";
    if (!exe.EnvEntry.empty()) options.Environment.push_back(exe.EnvEntry);
  }
  return Exec(command, args, options).Exit;
}

}  // namespace vk
