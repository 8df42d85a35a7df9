// The redacting writer: the output is the same however the input is split into writes.
// Input: a secret count n (first byte, at most 3), n secrets ended by NUL, then the text; the
// text is written once whole, and once in pieces whose lengths come from the text's own bytes.
#include "os/redact.h"

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

class Collect : public vk::ByteSink {
 public:
  vk::Status Write(std::string_view bytes) override {
    out += bytes;
    return {};
  }
  std::string out;
};

std::string run(std::string_view text, const std::vector<std::string>& secrets, bool split) {
  Collect sink;
  vk::redactingWriter writer(sink, secrets);
  size_t at = 0;
  while (at < text.size()) {
    size_t n = split ? 1 + static_cast<unsigned char>(text[at]) % 7 : text.size();
    n = std::min(n, text.size() - at);
    if (!writer.Write(text.substr(at, n))) vk::fuzz::Fail("a sink that never fails failed");
    at += n;
  }
  writer.flush();
  return sink.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = vk::fuzz::AsText(data, size);
  if (in.empty()) return 0;
  const size_t count = static_cast<unsigned char>(in[0]) % 4;
  in.remove_prefix(1);
  std::vector<std::string> secrets;
  for (size_t i = 0; i < count; ++i) {
    const size_t end = in.find('\0');
    if (end == std::string_view::npos) return 0;
    secrets.emplace_back(in.substr(0, end));
    in.remove_prefix(end + 1);
  }
  const std::string whole = run(in, secrets, false);
  if (run(in, secrets, true) != whole) vk::fuzz::Fail("the output depends on how the input was split");
  return 0;
}
