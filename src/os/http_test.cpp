#include "os/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vk::testing::LocalHttpServer;
using vk::testing::TempDir;

std::string randomBytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST(HttpGetTest, StreamsTheBodyIntoAFile) {
  LocalHttpServer server;
  const std::string body = randomBytes(3 * 1024 * 1024 + 17);
  server.ServeText("/big.bin", body);
  TempDir tmp;

  auto resp = HttpGet(server.BaseUrl() + "/big.bin");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->StatusCode(), 200);
  EXPECT_EQ(resp->StatusText(), "200 OK");
  ASSERT_TRUE(resp->SaveBody(tmp / "big.bin"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "big.bin"), body);
}

TEST(HttpGetTest, FollowsRedirectsAndReportsTheFinalStatus) {
  LocalHttpServer server;
  server.ServeText("/final.txt", "payload");
  server.Redirect("/first", "/second", 301);
  server.Redirect("/second", server.BaseUrl() + "/final.txt", 302);
  TempDir tmp;

  auto resp = HttpGet(server.BaseUrl() + "/first");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->StatusCode(), 200);
  ASSERT_TRUE(resp->SaveBody(tmp / "out"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "out"), "payload");
  EXPECT_EQ(server.Hits("/final.txt"), 1);
}

TEST(HttpGetTest, NotFoundIsAStatusNotAnError) {
  LocalHttpServer server;
  server.Redirect("/moved", "/gone");

  for (const char* path : {"/missing.7z", "/moved"}) {
    auto resp = HttpGet(server.BaseUrl() + path);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->StatusCode(), 404) << path;
    EXPECT_EQ(resp->StatusText(), "404 Not Found") << path;
  }
}

TEST(HttpGetTest, EmptyBodyGivesAnEmptyFile) {
  LocalHttpServer server;
  server.ServeText("/empty", "");
  TempDir tmp;
  auto resp = HttpGet(server.BaseUrl() + "/empty");
  ASSERT_TRUE(resp) << resp.error().Message();
  ASSERT_TRUE(resp->SaveBody(tmp / "empty"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "empty"));
  EXPECT_EQ(std::filesystem::file_size(tmp / "empty"), 0u);
}

TEST(HttpGetTest, RefusedConnectionIsTheClientsError) {
  std::string url;
  {
    LocalHttpServer gone;
    url = gone.BaseUrl() + "/x.7z";
  }
  auto resp = HttpGet(url);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().Message(), StartsWith("Get \"" + url + "\": Couldn't connect to server"));

  // Credentials in the address never reach the message.
  const std::string withCredentials = "http://user:s3cr3t@" + url.substr(7);
  resp = HttpGet(withCredentials);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().Message(),
              StartsWith("Get \"http://***@" + url.substr(7) + "\": Couldn't connect to server"));
  EXPECT_THAT(resp.error().Message(), ::testing::Not(::testing::HasSubstr("s3cr3t")));
}

TEST(HttpGetTest, UnwritableTargetIsTheFileSystemsError) {
  LocalHttpServer server;
  server.ServeText("/a", "abc");
  TempDir tmp;
  auto resp = HttpGet(server.BaseUrl() + "/a");
  ASSERT_TRUE(resp) << resp.error().Message();
  const auto target = tmp / "no-such-dir" / "a";
  auto st = resp->SaveBody(target);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "open " + target.string() + ": no such file or directory");
}

}  // namespace
}  // namespace vk
