// The runner on Windows: CreateProcessW with a quoted command line (or the interpreter's raw
// "/c" line), one pipe for both output streams, standard input from NUL, and for the development
// run the wait for the whole process tree through a job object and its completion port.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "os/fs.h"
#include "os/runner_platform.h"
#include "os/runner_system_win.h"
#include "os/stop_signals.h"
#include "os/tree_stop.h"
#include "os/wide_path.h"
#include "util/cmdline_quote.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr ULONG_PTR jobNotificationKey = 1;
constexpr ULONG_PTR iocpStopKey = 2;
constexpr DWORD jobObjectMsgActiveProcessZero = 4;

// ----- Interrupt and termination notifications

// Events of the current listeners; the console handler sets them all. With no listener the
// handler declines, so the system's default (ending the tool) applies as before.
std::mutex listenersMu;
std::vector<HANDLE> listeners;

BOOL WINAPI consoleHandler(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  std::lock_guard lock(listenersMu);
  if (listeners.empty()) return FALSE;
  for (HANDLE e : listeners) ::SetEvent(e);
  return TRUE;
}

// One registration for the interrupt and termination notifications: its event is set on the
// first one. Unregisters on Unregister or destruction.
class InterruptRegistration {
 public:
  InterruptRegistration() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    static std::once_flag installed;
    std::call_once(installed, [] { watchConsoleControl(consoleHandler); });
    std::lock_guard lock(listenersMu);
    listeners.push_back(event_);
  }
  ~InterruptRegistration() {
    Unregister();
    ::CloseHandle(event_);
  }
  InterruptRegistration(const InterruptRegistration&) = delete;
  InterruptRegistration& operator=(const InterruptRegistration&) = delete;

  HANDLE Event() const { return event_; }
  void Unregister() {
    std::lock_guard lock(listenersMu);
    std::erase(listeners, event_);
  }

 private:
  HANDLE event_;
};

// ----- Program lookup

bool isFile(const std::wstring& path) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::vector<std::wstring> executableExtensions() {
  std::vector<std::wstring> exts;
  const char* pathExt = std::getenv("PATHEXT");
  for (const std::string& e : Split(pathExt != nullptr && *pathExt != '\0' ? pathExt : ".COM;.EXE;.BAT;.CMD", ';')) {
    if (!e.empty() && e[0] == '.') exts.push_back(lower(Widen(e)));
  }
  return exts;
}

// The file that `path` names as a program: itself when it has an executable extension, else the
// first of path plus each extension that exists.
std::optional<std::wstring> findExecutable(const std::wstring& path, const std::vector<std::wstring>& exts) {
  const size_t dot = path.find_last_of(L".\\/");
  if (dot != std::wstring::npos && path[dot] == L'.') {
    const std::wstring ext = lower(path.substr(dot));
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) {
      if (isFile(path)) return path;
      return std::nullopt;
    }
  }
  for (const std::wstring& ext : exts) {
    if (isFile(path + ext)) return path + ext;
  }
  return std::nullopt;
}

struct Program {
  std::wstring path;    // what is executed
  std::string display;  // how errors name it
};

Error notFound(const std::string& name, std::string_view reason) {
  return Error(fmt::format("cannot start {}: {}", Quote(name), reason), ENOENT);
}

// A bare name is searched on the tool's own PATH only (never implicitly in the working folder);
// a path with a folder part is taken against the child's working folder.
Result<Program> resolveProgram(const std::string& command, const std::string& workingDir) {
  const std::vector<std::wstring> exts = executableExtensions();
  if (command.find_first_of("/\\") == std::string::npos && !(command.size() >= 2 && command[1] == ':')) {
    const char* pathVar = std::getenv("PATH");
    for (const std::string& dir : Split(pathVar != nullptr ? pathVar : "", ';')) {
      if (dir.empty()) continue;
      std::wstring candidate = Widen(dir);
      if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
      if (auto found = findExecutable(candidate + Widen(command), exts)) {
        if (!fs::path(*found).is_absolute())
          return Err(Error(fmt::format("cannot start {}: it was found through a relative folder of PATH, which "
                                       "depends on the working directory",
                                       Quote(command))));
        return Program{*found, Narrow(*found)};
      }
    }
    return Err(notFound(command, "no program of that name on the PATH"));
  }
  fs::path program(Widen(command));
  if (!program.is_absolute() && !workingDir.empty()) program = fs::path(Widen(workingDir)) / program;
  if (!program.is_absolute()) {
    auto absolute = AbsolutePath(program);
    if (!absolute.empty()) program = absolute;
  }
  std::wstring wide = WidePath(program.lexically_normal());
  if (auto found = findExecutable(wide, exts)) return Program{*found, command};
  return Err(WinError("exec", command, ERROR_FILE_NOT_FOUND));
}

// The program's path as CreateProcessW takes it: without the "\\?\" prefix, which it does not
// accept, and shorter than MAX_PATH characters, since it starts no program from a longer path and
// then reports a missing file; the real reason is said instead.
constexpr size_t kMaxProgramPathLength = MAX_PATH - 1;

Result<std::wstring> startablePath(const Program& program) {
  std::wstring path = program.path;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path.erase(0, 4);
  }
  if (path.size() <= kMaxProgramPathLength) return path;
  return Err(Error(fmt::format("cannot start {}: the program's path is {} characters long, but Windows starts programs only "
                               "from paths of at most {}; move the project to a folder with a shorter path",
                               Quote(program.display), path.size(), kMaxProgramPathLength),
                   ENAMETOOLONG));
}

bool isBatchFile(const std::wstring& path) {
  const std::wstring l = lower(path);
  return l.ends_with(L".bat") || l.ends_with(L".cmd");
}

// ----- The prepared child

struct PreparedCommand {
  Program program;
  std::wstring commandLine;
  std::wstring environment;  // empty: inherited
};

// cmd.exe reads a batch file's arguments with its own rules, where a quote, a percent sign or a
// line break can turn an argument into another command; those are refused, and arguments with
// characters cmd would act on are quoted whole.
Result<std::wstring> batchCommandLine(const std::wstring& batch, const std::vector<std::string>& args) {
  std::string line = "\"" + Narrow(batch) + "\"";
  for (const std::string& arg : args) {
    if (arg.find_first_of("\"%\r\n") != std::string::npos)
      return Errf("cannot start {}: argument {} cannot be passed to a batch file safely", Quote(Narrow(batch)), Quote(arg));
    line += ' ';
    if (arg.empty() || arg.find_first_of(" \t&|<>^(),;=!") != std::string::npos) {
      line += "\"" + arg;
      // A trailing backslash would escape the closing quote for the programs the batch file runs.
      if (arg.back() == '\\') line += '\\';
      line += "\"";
    } else {
      line += arg;
    }
  }
  return Widen("/d /s /c \"" + line + "\"");
}

// The program and the process command line for CreateProcessW. With arguments: the program and
// each argument quoted by the usual rules of the command line; with none: the command
// interpreter with the raw line /c "<command>", quotes inside left as they are.
Result<PreparedCommand> createCommand(const std::string& command, const std::vector<std::string>& args,
                                      const ExecOptions& options) {
  PreparedCommand prepared;
  if (!options.Environment.empty()) prepared.environment = WideEnvironmentBlock(options.Environment);
  if (args.empty()) {
    VK_ASSIGN_OR_RETURN(prepared.program, resolveProgram("cmd", ""));
    prepared.commandLine = Widen("/c \"" + command + "\"");
    return prepared;
  }
  VK_ASSIGN_OR_RETURN(prepared.program, resolveProgram(command, options.WorkingDir));
  VK_ASSIGN_OR_RETURN(prepared.program.path, startablePath(prepared.program));
  if (isBatchFile(prepared.program.path)) {
    VK_ASSIGN_OR_RETURN(prepared.commandLine, batchCommandLine(prepared.program.path, args));
    VK_ASSIGN_OR_RETURN(Program interpreter, resolveProgram("cmd", ""));
    prepared.program.path = interpreter.path;
    return prepared;
  }
  std::vector<std::string> argv{command};
  argv.insert(argv.end(), args.begin(), args.end());
  prepared.commandLine = Widen(WindowsCommandLine(argv));
  return prepared;
}

// A started child: its handles, the pipe its output comes through, and the task that copies that
// output into the sink.
struct StartedChild {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;  // the main thread, held suspended until the child is in its job
  DWORD pid = 0;
  HANDLE pipe = nullptr;    // our end of the output pipe
  std::thread reader;
  std::promise<void> drainedPromise;
  std::shared_future<void> drained;
  // setupInterruptHandler's watcher and the event that ends it with the wait.
  std::thread interruptWatcher;
  HANDLE waitDone = nullptr;
  TreeStop* stop = nullptr;  // another thread's way to end a tree run

  ~StartedChild() {
    if (waitDone != nullptr) ::SetEvent(waitDone);
    if (interruptWatcher.joinable()) interruptWatcher.join();
    if (reader.joinable()) {
      // Late output of processes that outlived an interrupted wait is not waited for long.
      if (drained.valid() && drained.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        ::CancelIoEx(pipe, nullptr);
      reader.join();
    }
    for (HANDLE h : {process, thread, pipe, waitDone}) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
};

void resume(StartedChild& child) {
  if (child.thread != nullptr) ::ResumeThread(child.thread);
}

Status exitStatus(DWORD code) {
  if (code == 0) return {};
  return Errf("exit status {}", code);
}

// The plain wait: the child's end and the end of its output (every writer of the pipe gone).
Status plainWait(StartedChild& child) {
  ::WaitForSingleObject(child.process, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process, &code)) return Err(LastWinError("wait", ""));
  child.drained.wait();
  return exitStatus(code);
}

// The wait of every run but a tree run: the child's own end, then what is left in the pipe for a
// short while only, as a program it left running in the background may hold the pipe for good.
Status childWait(StartedChild& child, const std::string& display, bool echo) {
  ::WaitForSingleObject(child.process, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process, &code)) return Err(LastWinError("wait", ""));
  if (child.drained.wait_for(kOutputGraceAfterExit) != std::future_status::ready) {
    ::CancelIoEx(child.pipe, nullptr);
    if (echo)
      WriteOut(outputHeldOpenText(display));
  }
  return exitStatus(code);
}

// Kills the direct child on the first interrupt or termination notification; the registration
// ends with it or with the wait.
void setupInterruptHandler(StartedChild& child) {
  child.waitDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto registration = std::make_shared<InterruptRegistration>();
  child.interruptWatcher = std::thread([&child, registration] {
    HANDLE events[2] = {child.waitDone, registration->Event()};
    const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
    registration->Unregister();
    if (which == WAIT_OBJECT_0 + 1) {
      if (child.stop != nullptr) child.stop->NoteInterrupted();
      ::TerminateProcess(child.process, 1);
    }
  });
}

Status fallbackWait(StartedChild& child) {
  setupInterruptHandler(child);
  if (child.stop != nullptr) child.stop->Attach(reinterpret_cast<StopHandle>(child.process), true);
  resume(child);
  Status status = plainWait(child);
  if (child.stop != nullptr) child.stop->Detach();
  return status;
}

// Has every process in the job end when the job's last handle is closed.
bool killOnClose(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// The tree run's job: what is in it ends when it is closed, its notifications come to `port`, and
// the still suspended child is in it. Null when any of that fails.
HANDLE treeJob(const StartedChild& child, HANDLE port) {
  HANDLE job = newTreeJob();
  if (job == nullptr) return nullptr;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = reinterpret_cast<PVOID>(jobNotificationKey);
  association.CompletionPort = port;
  bool ready = killOnClose(job) && ::SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
                                                             &association, sizeof association);
  if (ready) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, child.pid);
    ready = h != nullptr && ::AssignProcessToJobObject(job, h);
    if (h != nullptr) ::CloseHandle(h);
  }
  if (ready) return job;
  ::CloseHandle(job);
  return nullptr;
}

// The wait for a tree run's job: the child's own result on one thread, the interrupt on another,
// and the job's notifications on the calling one until its last process has ended.
class TreeWait {
 public:
  TreeWait(StartedChild& child, HANDLE job, HANDLE port) : child_(child), job_(job), port_(port) {}
  TreeWait(const TreeWait&) = delete;
  TreeWait& operator=(const TreeWait&) = delete;

  Status Run();

 private:
  void closeJob();
  void endOnInterrupt(HANDLE waitEnded, InterruptRegistration& registration);
  Status awaitEmptyJob(std::future<Status>& result);

  StartedChild& child_;
  HANDLE job_;
  HANDLE port_;
  std::once_flag jobClosed_;
};

Status TreeWait::Run() {
  if (child_.stop != nullptr) child_.stop->Attach(reinterpret_cast<StopHandle>(job_));
  std::promise<Status> resultPromise;
  std::future<Status> result = resultPromise.get_future();
  std::thread waiter([&] { resultPromise.set_value(plainWait(child_)); });

  HANDLE waitEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InterruptRegistration registration;
  std::thread watcher([&] { endOnInterrupt(waitEnded, registration); });
  Status status = awaitEmptyJob(result);

  ::SetEvent(waitEnded);
  watcher.join();
  closeJob();
  ::CloseHandle(port_);
  ::CloseHandle(waitEnded);
  // After an interrupt the job's processes are ending; their last output is waited for briefly
  // only, so nothing outside the job that holds the pipe can keep the tool waiting.
  if (result.valid() && child_.drained.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    ::CancelIoEx(child_.pipe, nullptr);
  waiter.join();
  return status;
}

// Once, from whichever thread gets there first: the stop lets go of the job, and closing it ends
// what is still in it.
void TreeWait::closeJob() {
  std::call_once(jobClosed_, [&] {
    if (child_.stop != nullptr) child_.stop->Detach();
    ::CloseHandle(job_);
  });
}

// The first interrupt or termination notification ends the job and wakes the wait on the port;
// the registration ends with it or once `waitEnded` is set.
void TreeWait::endOnInterrupt(HANDLE waitEnded, InterruptRegistration& registration) {
  HANDLE events[2] = {waitEnded, registration.Event()};
  const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
  registration.Unregister();
  if (which == WAIT_OBJECT_0 + 1) {
    if (child_.stop != nullptr) child_.stop->NoteInterrupted();
    closeJob();
    ::PostQueuedCompletionStatus(port_, 0, iocpStopKey, nullptr);
  }
}

// The child's own result once the job's last process has ended; success when an interrupt has
// ended them all.
Status TreeWait::awaitEmptyJob(std::future<Status>& result) {
  while (true) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    if (!::GetQueuedCompletionStatus(port_, &message, &key, &overlapped, INFINITE)) return {};
    if (key == iocpStopKey) return {};
    if (key == jobNotificationKey && message == jobObjectMsgActiveProcessZero) {
      closeJob();
      return result.get();
    }
  }
}

// Waits until the child and every process it started have ended and returns the child's own
// result; an interrupt or termination ends them all and returns success. Without a job object
// it falls back to the plain wait with the direct child killed on an interrupt.
Status waitForProcessTreeExit(StartedChild& child) {
  HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  HANDLE job = port != nullptr ? treeJob(child, port) : nullptr;
  if (job == nullptr) {
    if (port != nullptr) ::CloseHandle(port);
    return fallbackWait(child);
  }
  // Only now may the child start processes of its own: they are all in the job.
  resume(child);
  return TreeWait(child, job, port).Run();
}

// The working folder the child starts in, checked first; empty: the tool's own.
Result<std::wstring> childWorkingDir(const std::string& workingDir) {
  if (workingDir.empty()) return std::wstring();
  // Widened first: a path's text may itself hold UTF-8 read byte by byte (see NativePath).
  const fs::path dir(Widen(workingDir));
  auto info = Stat(dir, "chdir");
  if (!info) return Err(info.error());
  if (!info->IsDir()) return Err(WinError("chdir", ShownPath(dir), ERROR_DIRECTORY));
  return WidePath(dir);
}

// The child's standard handles (input from NUL, both output streams on one pipe) and our end of
// the pipe; whatever is still held is closed with it.
struct ChildPipes {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  HANDLE nul = nullptr;

  ChildPipes() = default;
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;
  ~ChildPipes() {
    CloseChildEnds();
    if (readEnd != nullptr) ::CloseHandle(readEnd);
  }

  Status Open() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
      readEnd = writeEnd = nullptr;
      return Err(LastWinError("pipe", ""));
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                        nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
      nul = nullptr;
      return Err(LastWinError("open", "NUL"));
    }
    return {};
  }
  // Once the child holds them: the pipe then ends when the child's side has closed it.
  void CloseChildEnds() {
    for (HANDLE* h : {&writeEnd, &nul}) {
      if (*h != nullptr) ::CloseHandle(*h);
      *h = nullptr;
    }
  }
  HANDLE TakeReadEnd() { return std::exchange(readEnd, nullptr); }
};

// Only these two handles are inherited, whatever else the tool holds open; without the list the
// child is started the older way.
class InheritedHandles {
 public:
  InheritedHandles(HANDLE nul, HANDLE writeEnd) : handles_{nul, writeEnd} {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    have_ = ::InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
            ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_,
                                        nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (have_) ::DeleteProcThreadAttributeList(List());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool Present() const { return have_; }
  LPPROC_THREAD_ATTRIBUTE_LIST List() {
    return have_ ? reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data()) : nullptr;
  }

 private:
  HANDLE handles_[2];
  std::vector<char> buf_;
  bool have_ = false;
};

// Every child but a tree run's runs in a job of its own, which ends with the tool however the tool
// ends (the system closes the handle, and the job kills what is in it); with the tool's stops
// watched, a stop ends it too (os/stop_signals.h). Null when the system gives none.
HANDLE newStopJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr && !killOnClose(job)) {
    ::CloseHandle(job);
    job = nullptr;
  }
  return job;
}

// The child's standard handles, with the list of what it inherits where there is one.
STARTUPINFOEXW startupInfo(const ChildPipes& pipes, InheritedHandles& inherited) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = pipes.nul;
  si.StartupInfo.hStdOutput = pipes.writeEnd;
  si.StartupInfo.hStdError = pipes.writeEnd;
  si.lpAttributeList = inherited.List();
  return si;
}

// One child from its start to its end: Start prepares and starts it, Pump has what it writes
// copied into the sink as it comes, Finish waits for it (the tree wait or the plain one) and says
// how it ended. Pump and Finish are called only after a Start that succeeded.
class ChildProcess {
 public:
  ChildProcess(const ExecOptions& options, ByteSink& out) : options_(options), out_(out) {}
  ~ChildProcess() {
    if (stopJob_ != nullptr) ::CloseHandle(stopJob_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  Status Start(const std::string& command, const std::vector<std::string>& args);
  void Pump();
  Status Finish();

 private:
  DWORD creationFlags(bool handleList, bool watched) const;
  Status create(const std::wstring& workingDir, ChildPipes& pipes);
  void adopt(const PROCESS_INFORMATION& pi, DWORD flags, HANDLE pipe);
  void closeStopJob();

  const ExecOptions& options_;
  ByteSink& out_;
  PreparedCommand prepared_;
  HANDLE stopJob_ = nullptr;
  StartedChild child_;
};

Status ChildProcess::Start(const std::string& command, const std::vector<std::string>& args) {
  VK_ASSIGN_OR_RETURN(prepared_, createCommand(command, args, options_));
  VK_ASSIGN_OR_RETURN(std::wstring workingDir, childWorkingDir(options_.WorkingDir));
  ChildPipes pipes;
  VK_TRY(pipes.Open());
  // A tree run keeps its own job and interrupt handling.
  if (!options_.WholeTree) stopJob_ = newStopJob();
  return create(workingDir, pipes);
}

// The console's Ctrl-C is not delivered to a child the tool stops itself; a child in a job starts
// suspended so that nothing it starts can run before it is in its job.
DWORD ChildProcess::creationFlags(bool handleList, bool watched) const {
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (handleList) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (options_.WholeTree || (stopJob_ != nullptr && watched)) flags |= CREATE_NEW_PROCESS_GROUP;
  if (options_.WholeTree || stopJob_ != nullptr) flags |= CREATE_SUSPENDED;
  return flags;
}

// Creates the process under the stop state's lock and puts it in its stop job.
Status ChildProcess::create(const std::wstring& workingDir, ChildPipes& pipes) {
  InheritedHandles inherited(pipes.nul, pipes.writeEnd);
  STARTUPINFOEXW si = startupInfo(pipes, inherited);
  // Asked here: the start below runs under the stop state's lock.
  const bool watched = StopSignalsWatched();
  const DWORD flags = creationFlags(inherited.Present(), watched);

  PROCESS_INFORMATION pi{};
  std::wstring commandLine = prepared_.commandLine;
  BOOL created = FALSE;
  const Status started = StartStoppable([&]() -> Result<StopHandle> {
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR that the next try does not meet; a
    // start that failed so is tried twice more.
    DWORD startErr = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      commandLine = prepared_.commandLine;
      created = ::CreateProcessW(prepared_.program.path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                 prepared_.environment.empty() ? nullptr : prepared_.environment.data(),
                                 workingDir.empty() ? nullptr : workingDir.c_str(), &si.StartupInfo, &pi);
      startErr = created ? ERROR_SUCCESS : ::GetLastError();
      if (created || startErr != ERROR_INTERNAL_ERROR) break;
    }
    if (!created) return Err(WinError("cannot start", prepared_.program.display, startErr));
    if (stopJob_ == nullptr) return StopHandle{0};
    if (!::AssignProcessToJobObject(stopJob_, pi.hProcess)) {
      // Not stoppable as a tree (a job the child may not leave): the direct child is all we end.
      closeStopJob();
      return StopHandle{0};
    }
    return watched ? reinterpret_cast<StopHandle>(stopJob_) : StopHandle{0};
  });
  pipes.CloseChildEnds();
  if (!started) {
    closeStopJob();
    if (created) {
      ::TerminateProcess(pi.hProcess, 1);
      ::CloseHandle(pi.hProcess);
      ::CloseHandle(pi.hThread);
    }
    return started;
  }
  adopt(pi, flags, pipes.TakeReadEnd());
  return {};
}

// A tree run's child stays suspended until it is in the tree's job; any other runs from here on.
void ChildProcess::adopt(const PROCESS_INFORMATION& pi, DWORD flags, HANDLE pipe) {
  child_.process = pi.hProcess;
  child_.pid = pi.dwProcessId;
  child_.pipe = pipe;
  if (options_.WholeTree) {
    child_.thread = pi.hThread;
  } else {
    if (flags & CREATE_SUSPENDED) ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);
  }
}

void ChildProcess::closeStopJob() {
  if (stopJob_ != nullptr) ::CloseHandle(stopJob_);
  stopJob_ = nullptr;
}

// The pipe is read on a thread of its own until every writer has closed it. A sink error does not
// stop the draining, so the child never blocks on a full pipe.
void ChildProcess::Pump() {
  child_.drained = child_.drainedPromise.get_future().share();
  child_.reader = std::thread([this] {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(child_.pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
      (void)out_.Write(std::string_view(buf, n));
    }
    child_.drainedPromise.set_value();
  });
}

Status ChildProcess::Finish() {
  if (options_.WholeTree) {
    child_.stop = options_.Stop;
    Status status = waitForProcessTreeExit(child_);
    StoppableEnded();
    return status;
  }
  Status status = childWait(child_, prepared_.program.display, options_.Echo);
  StoppableEnded();
  // Before the reader is joined: the job's end also ends what it left holding the pipe.
  closeStopJob();
  if (int sig = StopSignalReceived(); sig != 0) return Err("stopped by signal: " + StopSignalName(sig));
  return status;
}

}  // namespace

Status runChild(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options,
                ByteSink& out) {
  ChildProcess child(options, out);
  VK_TRY(child.Start(command, args));
  child.Pump();
  return child.Finish();
}

}  // namespace vk
