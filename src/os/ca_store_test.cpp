/*
 * Tests the search for CA certificates against made-up file trees in temporary folders, so the
 * machine's own certificates play no part. The layout cases pass null for both variables and check
 * which known place is found. The plain tests pass variable values as arguments, without touching
 * the real environment, and check the wording of the note.
 */
#include "os/ca_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using vk::testing::TempDir;
using vk::testing::WriteFile;

struct LayoutCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<const char*> files;  // made below the fake root; a trailing '/' makes a folder
  // Never null, as the test reads its first character; the same holds for wantDir.
  const char* wantFile;            // relative to the root; empty: none
  const char* wantDir;
};

class CaStoreLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CaStoreLayoutTest, FindsTheDistributionsBundle) {
  const LayoutCase& c = GetParam();
  TempDir root;
  // The content is a mere placeholder: FindCaStore looks at whether a path is a file or a folder
  // and does not open it.
  for (std::string f : c.files) {
    if (f.ends_with('/')) fs::create_directories(root / f);
    else WriteFile(root / f, "-----BEGIN CERTIFICATE-----\n");
  }
  CaStore store = FindCaStore(root.path(), nullptr, nullptr);
  // An empty expectation needs its own branch, because root / "" gives the root with a trailing
  // separator and not an empty path.
  EXPECT_EQ(store.File, *c.wantFile ? root / c.wantFile : fs::path());
  EXPECT_EQ(store.Dir, *c.wantDir ? root / c.wantDir : fs::path());
  EXPECT_EQ(store.From, "");
}

// Several cases hold more than one match to pin the order. Fedora has two bundle files and the
// earlier in the list wins; OpenSuse, Alpine and Arch also have etc/ssl/certs, which must lose to
// the bundle file. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CaStoreLayoutTest,
    ::testing::Values(
        LayoutCase{"Debian", {"etc/ssl/certs/ca-certificates.crt", "etc/ssl/certs/abcd1234.0"},
                   "etc/ssl/certs/ca-certificates.crt", ""},
        LayoutCase{"Fedora",
                   {"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "etc/pki/tls/certs/ca-bundle.crt"},
                   "etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""},
        LayoutCase{"RHEL6", {"etc/pki/tls/certs/ca-bundle.crt"}, "etc/pki/tls/certs/ca-bundle.crt", ""},
        LayoutCase{"OpenSuse", {"etc/ssl/ca-bundle.pem", "etc/ssl/certs/"}, "etc/ssl/ca-bundle.pem", ""},
        LayoutCase{"Alpine", {"etc/ssl/cert.pem", "etc/ssl/certs/"}, "etc/ssl/cert.pem", ""},
        LayoutCase{"Arch", {"etc/ca-certificates/extracted/tls-ca-bundle.pem", "etc/ssl/certs/"},
                   "etc/ca-certificates/extracted/tls-ca-bundle.pem", ""},
        // Only hashed certificates, no bundle: the folder.
        LayoutCase{"FolderOnly", {"etc/ssl/certs/abcd1234.0"}, "", "etc/ssl/certs"},
        // A folder where the bundle file should be is no bundle.
        LayoutCase{"FolderNamedLikeABundle", {"etc/ssl/cert.pem/", "etc/pki/tls/certs/"}, "", "etc/pki/tls/certs"},
        LayoutCase{"Nothing", {"etc/hostname"}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaStoreTest, TheEnvironmentWinsOverTheKnownPlaces) {
  TempDir root;
  // A bundle the search would find, so the results below show that the variables come first.
  WriteFile(root / "etc/ssl/certs/ca-certificates.crt", "x");

  // This path is not created below the root: a path from a variable is taken without a lookup.
  CaStore file = FindCaStore(root.path(), "/opt/corp/ca.pem", nullptr);
  EXPECT_EQ(file.File, fs::path("/opt/corp/ca.pem"));
  EXPECT_EQ(file.Dir, fs::path());
  EXPECT_EQ(file.From, "SSL_CERT_FILE");

  // The empty file variable counts as unset, so File stays empty and From names the folder's
  // variable alone.
  CaStore dir = FindCaStore(root.path(), "", "/opt/corp/certs");
  EXPECT_EQ(dir.File, fs::path());
  EXPECT_EQ(dir.Dir, fs::path("/opt/corp/certs"));
  EXPECT_EQ(dir.From, "SSL_CERT_DIR");

  CaStore both = FindCaStore(root.path(), "/a.pem", "/certs");
  EXPECT_EQ(both.From, "SSL_CERT_FILE and SSL_CERT_DIR");
}

TEST(CaStoreTest, EmptyVariablesCountAsUnset) {
  TempDir root;
  WriteFile(root / "etc/ssl/cert.pem", "x");
  // With both values empty the search goes on to the known places and finds the bundle made above.
  CaStore store = FindCaStore(root.path(), "", "");
  EXPECT_EQ(store.File, root / "etc/ssl/cert.pem");
  EXPECT_EQ(store.From, "");
}

TEST(CaStoreTest, TheNoteNamesWhatWasTriedOrHowToNameAStore) {
  // The braces fill File, Dir and From in that order.
  EXPECT_EQ(CaStoreNote({"/etc/ssl/cert.pem", "", ""}), "CA certificates tried: /etc/ssl/cert.pem");
  EXPECT_EQ(CaStoreNote({"", "/etc/ssl/certs", ""}), "CA certificates tried: /etc/ssl/certs (folder)");
  EXPECT_EQ(CaStoreNote({"/a.pem", "", "SSL_CERT_FILE"}), "CA certificates tried: /a.pem (from SSL_CERT_FILE)");
  // A store with neither path gets the advice text, which must name both variables.
  std::string none = CaStoreNote({});
  EXPECT_THAT(none, HasSubstr("no CA certificates found"));
  EXPECT_THAT(none, HasSubstr("SSL_CERT_FILE"));
  EXPECT_THAT(none, HasSubstr("SSL_CERT_DIR"));
}

}  // namespace
}  // namespace vk
