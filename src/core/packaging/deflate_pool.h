// Raw Deflate of a list of files on worker threads, ahead of a writer that takes them in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/packaging/archive.h"
#include "util/error.h"

namespace vk {

// One file's raw Deflate stream (no zlib or gzip framing) with the CRC-32 of its plain bytes.
struct DeflatedFile {
  std::vector<unsigned char> data;
  uint32_t crc = 0;
};

// Compresses the files of a list whole (libdeflate, level 5) on worker threads, taking them in
// list order, so that a writer can take them in the same order as they finish. The bytes of each
// stream depend only on the file's contents, never on the number of threads or their timing.
// Files larger than the whole-buffer limit are left to the writer to stream (Takes() says which).
// Memory is bounded: each worker keeps a buffer for the largest file it read and one for that
// file's output bound, and the streams not yet released by the writer hold at most `budget`
// bytes (one stream may exceed it when nothing else is held).
class DeflatePool {
 public:
  // Starts the workers; `files` must outlive the pool.
  DeflatePool(const std::vector<CollectedFile>& files, const ZipWriteLimits& limits);
  // Stops the workers (what they compress is thrown away) and waits for them.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // Whether file i is compressed here (else the writer streams it itself).
  bool Takes(size_t i) const;
  // Waits for file i (one that Takes) and returns its stream, or the error met reading it:
  // "open <path>: ...", "read <path>: ...", or that the file changed size since it was listed.
  // The result stays valid until Release(i).
  Result<const DeflatedFile*> Wait(size_t i);
  // Frees file i's stream and lets the workers go on; releasing twice is harmless.
  void Release(size_t i);

 private:
  struct Job {
    enum class State { Waiting, Running, Done } state = State::Waiting;
    DeflatedFile out;
    std::optional<Error> error;
    uint64_t held = 0;
  };

  struct Worker;
  void work();
  uint64_t cost(size_t i) const;

  const std::vector<CollectedFile>& files_;
  const ZipWriteLimits limits_;
  std::vector<Job> jobs_;
  std::mutex mu_;
  // Apart, and signalled only when someone waits, so that a file handed over costs no wake-up.
  std::condition_variable writerCv_;
  std::condition_variable workersCv_;
  size_t writerWaitsFor_ = SIZE_MAX;
  unsigned workersWaiting_ = 0;
  size_t next_ = 0;
  uint64_t held_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vk
