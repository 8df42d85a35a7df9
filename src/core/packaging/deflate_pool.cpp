#include "core/packaging/deflate_pool.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include "os/fs.h"

namespace vk {

namespace {

// libdeflate's level 5 is still smaller than zlib's level 6 on JavaScript (about 1.5% over its
// own level 6) and about 15% faster than its level 6.
constexpr int kLevel = 5;
// Blocks of large files: zlib's level 5, as small as libdeflate's level 5 on JavaScript and about a
// third faster than zlib's level 6 (1.7% smaller).
constexpr int kBlockLevel = 5;
// Deflate looks back at most this far, so a block primed with these bytes loses nothing.
constexpr uint64_t kWindow = 32u << 10;
// A worker's buffers above this are freed after the piece, so a few large files leave no
// large buffers on every worker.
constexpr size_t kKeep = 2u << 20;
// The largest piece the writer compresses itself while it waits for another.
constexpr uint64_t kWriterTakes = 64u << 10;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A buffer that only grows (up to kKeep), so a worker reuses its pages from piece to piece.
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
  void Trim() {
    if (capacity > kKeep) {
      bytes.reset();
      capacity = 0;
    }
  }
};

// Reads the whole file into buf, which must still have its listed size. One read mostly: a
// regular file gives less than asked only at its end, and the listing is checked again once the
// archive is written, so a file that grew after that read is caught there.
Status readWhole(const CollectedFile& f, Buffer& buf) {
  VK_ASSIGN_OR_RETURN(File in, File::OpenListed(f.path));
  // The hint is a system call of its own, worth it for large files only.
  if (f.size >= (1u << 20)) in.AdviseSequential();
  // One byte past the listed size is asked for, so that a file that grew is noticed.
  const size_t want = static_cast<size_t>(f.size) + 1;
  unsigned char* p = buf.Reserve(want);
  size_t got = 0;
  // An empty file is read too: one listed empty that has bytes (a /proc file) changed size.
  do {
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(p + got, want - got));
    if (n == 0) break;
    got += n;
  } while (got < f.size);
  if (got != f.size) return Err(changedSizeError(f));
  return {};
}

struct ZStream {
  z_stream z{};
  bool open = false;
  ~ZStream() {
    if (open) deflateEnd(&z);
  }
};

}  // namespace

// What one worker keeps from piece to piece: its compressors and buffers.
class DeflatePool::Worker {
 public:
  Result<DeflatedPiece> Deflate(const CollectedFile& f, const Piece& p) {
    Result<DeflatedPiece> d = p.whole ? whole(f) : block(f, p);
    in_.Trim();
    out_.Trim();
    return d;
  }

 private:
  Result<DeflatedPiece> whole(const CollectedFile& f) {
    if (compressor_ == nullptr) return Err(Error("compressing " + f.path + ": out of memory"));
    VK_TRY(readWhole(f, in_));
    const size_t size = static_cast<size_t>(f.size);
    const size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), size);
    unsigned char* o = out_.Reserve(bound);
    size_t n = libdeflate_deflate_compress(compressor_.get(), in_.bytes.get(), size, o, bound);
    if (n == 0) return Err(Error(fmt::format("compressing {}: the output does not fit its bound", f.path)));
    DeflatedPiece d;
    d.crc = static_cast<uint32_t>(libdeflate_crc32(0, in_.bytes.get(), size));
    d.plainSize = size;
    d.data.assign(o, o + n);
    return d;
  }

  // One block of a large file, primed with the window before it: a stream that goes on from where
  // the block before ended, ended by a sync flush (byte-aligned, not final) or, for the last, by
  // the final block.
  Result<DeflatedPiece> block(const CollectedFile& f, const Piece& p) {
    if (!z_.open) {
      if (deflateInit2(&z_.z, kBlockLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Errf("compressing {}: out of memory", f.path);
      z_.open = true;
    } else if (deflateReset(&z_.z) != Z_OK) {
      return Errf("compressing {}: deflate failed", f.path);
    }
    const size_t primed = static_cast<size_t>(std::min(p.offset, kWindow));
    const size_t length = static_cast<size_t>(p.length);
    unsigned char* in = in_.Reserve(primed + length);
    VK_ASSIGN_OR_RETURN(File file, File::OpenListed(f.path));
    if (p.offset == 0) file.AdviseSequential();
    if (Status st = file.ReadAt(in, primed + length, p.offset - primed); !st) {
      // A file that ended early shrank since it was listed.
      auto info = file.Info();
      if (info && info->Size != f.size) return Err(changedSizeError(f));
      return Err(st.error());
    }
    if (primed != 0 && deflateSetDictionary(&z_.z, in, static_cast<uInt>(primed)) != Z_OK)
      return Errf("compressing {}: deflate failed", f.path);
    // A sync flush adds an empty stored block (5 bytes) to the bound of the data.
    size_t bound = deflateBound(&z_.z, static_cast<uLong>(length)) + 16;
    unsigned char* o = out_.Reserve(bound);
    z_.z.next_in = in + primed;
    z_.z.avail_in = static_cast<uInt>(length);
    z_.z.next_out = o;
    z_.z.avail_out = static_cast<uInt>(bound);
    const int rc = deflate(&z_.z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = p.last ? rc == Z_STREAM_END : rc == Z_OK && z_.z.avail_in == 0 && z_.z.avail_out != 0;
    if (!done) return Errf("compressing {}: the output does not fit its bound", f.path);
    DeflatedPiece d;
    d.crc = static_cast<uint32_t>(libdeflate_crc32(0, in + primed, length));
    d.plainSize = length;
    d.data.assign(o, o + (bound - z_.z.avail_out));
    return d;
  }

  Compressor compressor_{libdeflate_alloc_compressor(kLevel)};
  ZStream z_;
  Buffer in_;
  Buffer out_;
};

DeflatePool::DeflatePool(const std::vector<CollectedFile>& files, const ZipWriteLimits& limits)
    : files_(files), limits_(limits), firstPiece_(files.size() + 1) {
  const uint64_t blockSize = std::max<uint64_t>(limits_.blockSize, 1);
  for (size_t i = 0; i < files.size(); ++i) {
    firstPiece_[i] = pieces_.size();
    const uint64_t size = files[i].size;
    if (size <= limits_.wholeBufferLimit) {
      pieces_.push_back({i, 0, size, true, true});
      continue;
    }
    for (uint64_t at = 0; at < size; at += blockSize) {
      const uint64_t length = std::min(blockSize, size - at);
      pieces_.push_back({i, at, length, false, at + length == size});
    }
  }
  firstPiece_[files.size()] = pieces_.size();
  jobs_ = std::vector<Job>(pieces_.size());
  unsigned n = limits_.threads == 0 ? packingThreads() : limits_.threads;
  n = static_cast<unsigned>(std::min<size_t>(n, pieces_.size()));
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

// What a piece holds at most while it is compressed: what it reads and its output's bound.
uint64_t DeflatePool::cost(size_t p) const {
  const uint64_t n = pieces_[p].length;
  return (pieces_[p].whole ? 0 : kWindow) + 2 * n + n / 8 + 4096;
}

// Whether the next piece may start: always when nothing is held, so the writer never waits for
// ever.
bool DeflatePool::mayStart() const {
  return next_ < jobs_.size() && (held_ == 0 || held_ + cost(next_) <= limits_.budget);
}

void DeflatePool::run(Worker& worker, std::unique_lock<std::mutex>& lock) {
  const size_t i = next_++;
  Job& job = jobs_[i];
  job.state = Job::State::Running;
  job.held = cost(i);
  held_ += job.held;
  lock.unlock();

  Result<DeflatedPiece> out = worker.Deflate(files_[pieces_[i].file], pieces_[i]);

  lock.lock();
  held_ -= job.held;
  if (out) {
    job.out = std::move(*out);
    job.held = job.out.data.capacity();
  } else {
    job.error = out.error();
    job.held = 0;
    // The writer stops at this piece: every earlier one is taken already, none later is needed.
    stop_ = true;
    workersCv_.notify_all();
  }
  held_ += job.held;
  job.state = Job::State::Done;
  if (writerWaitsFor_ == i || stop_) writerCv_.notify_one();
}

void DeflatePool::work() {
  Worker worker;
  std::unique_lock lock(mu_);
  while (true) {
    if (stop_ || next_ == jobs_.size()) return;
    if (!mayStart()) {
      ++workersWaiting_;
      workersCv_.wait(lock);
      --workersWaiting_;
      continue;
    }
    run(worker, lock);
  }
}

Result<const DeflatedPiece*> DeflatePool::Wait(size_t i) {
  std::unique_lock lock(mu_);
  Job& job = jobs_[i];
  while (job.state != Job::State::Done) {
    if (stop_ && job.state == Job::State::Waiting) {
      // Only after a failure of an earlier piece; that one is the error to report.
      for (const Job& j : jobs_)
        if (j.error) return Err(*j.error);
      return Err(Error("compressing " + files_[pieces_[i].file].path + ": stopped"));
    }
    // Rather than sleep, the writer compresses a small next piece itself (any piece when no
    // worker started): a wake-up per small file costs more than compressing it.
    if (!stop_ && mayStart() && (threads_.empty() || pieces_[next_].length <= kWriterTakes)) {
      if (helper_ == nullptr) helper_ = std::make_unique<Worker>();
      run(*helper_, lock);
      continue;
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
  // Workers held back by the budget go on once half of it is free, not after every piece.
  if (workersWaiting_ != 0 && held_ <= limits_.budget / 2) workersCv_.notify_all();
}

}  // namespace vk
