#include "core/packaging/deflate_pool.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <libdeflate.h>

#include "os/fs.h"

namespace vk {

namespace {

// libdeflate's level 5 is still smaller than zlib's level 6 on JavaScript (about 1.5% over its
// own level 6) and about 15% faster than its level 6.
constexpr int kLevel = 5;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A buffer that only grows, so a worker reuses its pages from file to file.
struct Buffer {
  std::unique_ptr<unsigned char[]> bytes;
  size_t capacity = 0;

  unsigned char* Reserve(size_t n) {
    if (n > capacity) {
      bytes.reset();
      bytes = std::make_unique_for_overwrite<unsigned char[]>(n);
      capacity = n;
    }
    return bytes.get();
  }
};

// Reads the whole file into buf, which must still have its listed size.
Status readWhole(const CollectedFile& f, Buffer& buf) {
  VK_ASSIGN_OR_RETURN(File in, File::Open(f.path, OpenMode::Read));
  // Most files come in one read; the hint is a system call of its own, worth it for large ones.
  if (f.size >= (1u << 20)) in.AdviseSequential();
  // One byte past the listed size is asked for, so that a file that grew is noticed.
  const size_t want = static_cast<size_t>(f.size) + 1;
  unsigned char* p = buf.Reserve(want);
  size_t got = 0;
  while (true) {
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(p + got, want - got));
    if (n == 0) break;
    got += n;
    if (got > f.size) return Err(changedSizeError(f));
  }
  if (got != f.size) return Err(changedSizeError(f));
  return {};
}

}  // namespace

// What one worker keeps from file to file: its compressor and buffers.
struct DeflatePool::Worker {
  Compressor compressor{libdeflate_alloc_compressor(kLevel)};
  Buffer in;
  Buffer out;

  Result<DeflatedFile> Deflate(const CollectedFile& f) {
    if (compressor == nullptr) return Err(Error("compressing " + f.path + ": out of memory"));
    VK_TRY(readWhole(f, in));
    const size_t size = static_cast<size_t>(f.size);
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size);
    unsigned char* o = out.Reserve(bound);
    size_t n = libdeflate_deflate_compress(compressor.get(), in.bytes.get(), size, o, bound);
    if (n == 0) return Err(Error(fmt::format("compressing {}: the output does not fit its bound", f.path)));
    DeflatedFile d;
    d.crc = static_cast<uint32_t>(libdeflate_crc32(0, in.bytes.get(), size));
    d.data.assign(o, o + n);
    return d;
  }
};

DeflatePool::DeflatePool(const std::vector<CollectedFile>& files, const ZipWriteLimits& limits)
    : files_(files), limits_(limits), jobs_(files.size()) {
  unsigned n = limits_.threads;
  if (n == 0) n = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u);
  size_t taken = 0;
  for (size_t i = 0; i < files.size(); ++i) taken += Takes(i) ? 1 : 0;
  n = static_cast<unsigned>(std::min<size_t>(n, taken));
  try {
    for (unsigned t = 0; t < n; ++t) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer workers are still correct; with none, Wait compresses on the writer's thread.
  }
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  writerCv_.notify_all();
  workersCv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool DeflatePool::Takes(size_t i) const { return files_[i].size <= limits_.wholeBufferLimit; }

// What a file's stream holds at most: the output's bound (the workers' own buffers are apart).
uint64_t DeflatePool::cost(size_t i) const { return files_[i].size + files_[i].size / 8 + 4096; }

void DeflatePool::work() {
  Worker worker;
  std::unique_lock lock(mu_);
  while (true) {
    while (next_ < jobs_.size() && !Takes(next_)) ++next_;
    if (stop_ || next_ == jobs_.size()) return;
    size_t i = next_;
    // The next file may always start when nothing is held, so the writer never waits for ever.
    if (held_ != 0 && held_ + cost(i) > limits_.budget) {
      ++workersWaiting_;
      workersCv_.wait(lock);
      --workersWaiting_;
      continue;
    }
    ++next_;
    Job& job = jobs_[i];
    job.state = Job::State::Running;
    job.held = cost(i);
    held_ += job.held;
    lock.unlock();

    Result<DeflatedFile> out = worker.Deflate(files_[i]);

    lock.lock();
    held_ -= job.held;
    if (out) {
      job.out = std::move(*out);
      job.held = job.out.data.capacity();
    } else {
      job.error = out.error();
      job.held = 0;
      // The writer stops at this file: every earlier one is taken already, none later is needed.
      stop_ = true;
      workersCv_.notify_all();
    }
    held_ += job.held;
    job.state = Job::State::Done;
    if (writerWaitsFor_ == i || stop_) writerCv_.notify_one();
  }
}

Result<const DeflatedFile*> DeflatePool::Wait(size_t i) {
  std::unique_lock lock(mu_);
  Job& job = jobs_[i];
  if (threads_.empty() && job.state == Job::State::Waiting) {
    Worker worker;
    auto out = worker.Deflate(files_[i]);
    if (!out) return Err(out.error());
    job.out = std::move(*out);
    job.held = job.out.data.capacity();
    held_ += job.held;
    job.state = Job::State::Done;
  }
  while (job.state != Job::State::Done) {
    if (stop_ && job.state == Job::State::Waiting) {
      // Only after a failure of an earlier file; that one is the error to report.
      for (const Job& j : jobs_)
        if (j.error) return Err(*j.error);
      return Err(Error("compressing " + files_[i].path + ": stopped"));
    }
    writerWaitsFor_ = i;
    writerCv_.wait(lock);
    writerWaitsFor_ = SIZE_MAX;
  }
  if (job.error) return Err(*job.error);
  return &job.out;
}

void DeflatePool::Release(size_t i) {
  std::lock_guard lock(mu_);
  Job& job = jobs_[i];
  if (job.state != Job::State::Done) return;
  held_ -= job.held;
  job.held = 0;
  // Assigning {} would keep the capacity.
  std::vector<unsigned char>().swap(job.out.data);
  // Workers held back by the budget go on once half of it is free, not after every file.
  if (workersWaiting_ != 0 && held_ <= limits_.budget / 2) workersCv_.notify_all();
}

}  // namespace vk
