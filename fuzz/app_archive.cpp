// The reader of "app.bin" and "app.zip". The first byte picks the form: 'z' reads the rest as
// "app.zip"; 'b' reads it as "app.bin" as it stands; anything else builds an "app.bin" whose
// paths index is encrypted with the key the reader is given, so that the fuzzer reaches the table
// and the entries: "<names>\0<table and data>".
#include "core/packaging/reader/reader.h"

#include <openssl/evp.h>

#include <string>

#include "os/fs.h"
#include "util/le_bytes.h"
#include "util/sha256.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kKey = "ZnV6eg==";  // Base64 of "fuzz"
constexpr size_t kMaxRead = size_t{1} << 20;

// AES-256-CBC of text with PKCS#7 padding and a fixed IV, the IV in front, as the writer stores it.
std::string encryptIndex(std::string_view text) {
  vk::Sha256 hash;
  hash.Update("fuzz");
  const std::string key = hash.Digest();
  std::string out(16, '\x07');
  std::string cipher(text.size() + 16, '\0');
  int len = 0;
  int finalLen = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  auto* iv = reinterpret_cast<const unsigned char*>(out.data());
  auto* dst = reinterpret_cast<unsigned char*>(cipher.data());
  if (EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) != 1 ||
      EVP_EncryptUpdate(c, dst, &len, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(c, dst + len, &finalLen) != 1)
    vk::fuzz::Fail("encrypting the index");
  EVP_CIPHER_CTX_free(c);
  cipher.resize(static_cast<size_t>(len + finalLen));
  return out + cipher;
}

std::string buildBinary(std::string_view in) {
  const size_t end = in.find('\0');
  const std::string_view names = in.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  const std::string index = encryptIndex(names);
  size_t count = names.empty() ? 0 : 1;
  for (char c : names) count += c == ';';
  std::string out;
  vk::AppendField(out, static_cast<uint32_t>(count));
  vk::AppendField(out, static_cast<uint32_t>(index.size()));
  return out + index + std::string(rest);
}

template <class Archive>
void readAll(const Archive& archive, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    size_t total = 0;
    (void)archive.Stream(i, [&](std::string_view chunk) -> vk::Status {
      total += chunk.size();
      if (total > kMaxRead) return vk::Err("enough");
      return {};
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = vk::fuzz::AsText(data, size);
  if (in.empty()) return 0;
  const char form = in[0];
  in.remove_prefix(1);
  const std::filesystem::path scratch = vk::fuzz::FreshScratch();
  if (form == 'z') {
    const std::filesystem::path file = scratch / "app.zip";
    if (!vk::WriteFile(file, in)) vk::fuzz::Fail("writing the archive");
    if (auto zip = vk::ZipArchive::Open(file)) readAll(*zip, zip->Names().size());
    return 0;
  }
  const std::filesystem::path file = scratch / "app.bin";
  if (!vk::WriteFile(file, form == 'b' ? std::string(in) : buildBinary(in))) vk::fuzz::Fail("writing the archive");
  if (auto bin = vk::EncryptedArchive::Open(file, kKey)) {
    readAll(*bin, bin->Entries().size());
    (void)bin->Checksum();
  }
  return 0;
}
