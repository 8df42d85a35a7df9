// Raw Deflate of a list of files on worker threads, ahead of a writer that takes them in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/packaging/archive.h"
#include "util/error.h"

namespace vk {

// A piece of one file's raw Deflate stream (no zlib or gzip framing) with the CRC-32 of the plain
// bytes it stands for. The pieces of a file, in order, make its whole stream.
struct DeflatedPiece {
  std::vector<unsigned char> data;
  uint32_t crc = 0;
  uint64_t plainSize = 0;
};

// Compresses the files of a list on worker threads, in list order, so that a writer can take them
// in the same order as they finish (while it waits, the writer compresses small pieces too). A file up to the whole-buffer limit is one piece, compressed
// whole (libdeflate, level 5); a larger one is cut into blocks compressed apart (zlib, level 5),
// each primed with the 32 KiB before it and ended with a sync flush but the last, so that the
// pieces joined are one Deflate stream. The bytes depend only on the files' contents, never on the
// number of threads or their timing. Memory is bounded: each worker keeps buffers of at most
// 2 MiB each from piece to piece, and the pieces being compressed (what they read and write) and
// those not yet released by the writer hold at most `budget` bytes (one piece may exceed it when
// nothing else is held).
class DeflatePool {
 public:
  // Starts the workers; `files` must outlive the pool.
  DeflatePool(const std::vector<CollectedFile>& files, const ZipWriteLimits& limits);
  // Stops the workers (what they compress is thrown away) and waits for them.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // The pieces of file i: [first, end). One piece when the file is compressed whole.
  size_t FirstPiece(size_t i) const { return firstPiece_[i]; }
  size_t EndPiece(size_t i) const { return firstPiece_[i + 1]; }
  // Waits for piece p and returns it, or the error met reading its file: "open <path>: ...",
  // "read <path>: ...", or that the file changed size since it was listed. The result stays valid
  // until Release(p).
  Result<const DeflatedPiece*> Wait(size_t p);
  // Frees piece p and lets the workers go on; releasing twice is harmless.
  void Release(size_t p);

 private:
  struct Piece {
    size_t file = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool whole = true;  // the file in one piece
    bool last = true;   // the file's last piece
  };
  struct Job {
    enum class State { Waiting, Running, Done } state = State::Waiting;
    DeflatedPiece out;
    std::optional<Error> error;
    uint64_t held = 0;
  };

  class Worker;
  void work();
  bool mayStart() const;
  // Compresses the next piece with worker, without the lock while it does.
  void run(Worker& worker, std::unique_lock<std::mutex>& lock);
  uint64_t cost(size_t p) const;

  const std::vector<CollectedFile>& files_;
  const ZipWriteLimits limits_;
  std::vector<Piece> pieces_;
  std::vector<size_t> firstPiece_;
  std::vector<Job> jobs_;
  std::mutex mu_;
  // Apart, and signalled only when someone waits, so that a piece handed over costs no wake-up.
  std::condition_variable writerCv_;
  std::condition_variable workersCv_;
  size_t writerWaitsFor_ = SIZE_MAX;
  unsigned workersWaiting_ = 0;
  size_t next_ = 0;
  uint64_t held_ = 0;
  bool stop_ = false;
  std::unique_ptr<Worker> helper_;  // the writer's own, once it compresses
  std::vector<std::thread> threads_;
};

}  // namespace vk
