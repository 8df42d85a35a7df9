/*
 * Builds zip archives from in-memory entries and reads them back into the same struct, so tests
 * can compare both sides; libzip failures become gtest failures.
 */
#include "testing/zip_testing.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "util/path.h"

namespace vk::testing {

void MakeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(NativePath(path).string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.dir) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
      // zip_close, so entries must stay alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      ASSERT_NE(src, nullptr);
      // With ZIP_FL_OVERWRITE a repeated file name replaces the earlier entry instead of failing.
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    // The mode sits in the upper 16 bits: 0100755 (0x81ED) is stored as 0x81ED0000. Zero keeps
    // libzip's default attributes.
    if (e.unixMode != 0)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::vector<ZipEntry> ReadZip(const std::filesystem::path& path) {
  std::vector<ZipEntry> entries;
  int err = 0;
  zip_t* za = zip_open(NativePath(path).string().c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr) << path << ": " << err;
  // ASSERT_NE needs a void function, so the null handle returns here by hand.
  if (za == nullptr) return entries;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry e;
    e.name = st.name;
    // zip_dir_add appends a missing slash, so a folder written as "a" reads back as "a/".
    e.dir = !e.name.empty() && e.name.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      e.unixMode = attributes >> 16;
    e.data.resize(st.size);
    if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
      EXPECT_EQ(zip_fread(f, e.data.data(), st.size), static_cast<zip_int64_t>(st.size)) << e.name;
      zip_fclose(f);
    } else {
      ADD_FAILURE() << e.name << ": " << zip_strerror(za);
    }
    entries.push_back(std::move(e));
  }
  zip_discard(za);
  return entries;
}

}  // namespace vk::testing
