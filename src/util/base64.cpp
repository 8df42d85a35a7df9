/*
 * Encodes bytes as base64 and decodes it through OpenSSL; the decoder first checks the alphabet,
 * padding and length itself, then converts the text in one call and cuts off the bytes that
 * padding stood for.
 */
#include "util/base64.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace vk {

std::string Base64Encode(std::string_view data) {
  // Four bytes give 4 * (6 / 3) = 8 characters. The NUL that EVP_EncodeBlock appends falls on the
  // string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  if (data.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

namespace {

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

Result<std::string> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock skips white space and ignores padding, so the text is checked first.
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      size_t rest = text.size() - i;
      bool tail = rest <= 2 && text.size() % 4 == 0 && (rest == 1 || text[i + 1] == '=');
      if (!tail) return Errf("illegal base64 data at input byte {}", i);
      padding = rest;
      break;
    }
    if (!inAlphabet(c)) return Errf("illegal base64 data at input byte {}", i);
  }
  // Names the start of the incomplete group, so a text of 5 characters reports byte 4.
  if (text.size() % 4 != 0) return Errf("illegal base64 data at input byte {}", text.size() / 4 * 4);
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return Err("illegal base64 data");
  // EVP_DecodeBlock counts padding as output: "QQ==" gives 3 bytes, and subtracting 2 leaves 1.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace vk
