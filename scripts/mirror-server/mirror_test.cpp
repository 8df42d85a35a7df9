// The mirror serves a folder as the download host does: files by path, 404 for the rest, nothing
// outside the folder, and it remembers what was asked.
#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mirror.h"
#include "testing/testing.h"

namespace vk::mirror {
namespace {

using vk::testing::TempDir;
using vk::testing::WriteFile;

TEST(MirrorServer, ServesFilesAndRecordsRequests) {
  TempDir dir;
  WriteFile(dir / "root" / "vorkantel-docs" / "1.0.0.zip", "zip bytes");
  // Sits beside root, just where the ".." request below would lead:
  // root/vorkantel-docs/../../secret.txt is this file, so its 404 comes from the refusal and not
  // from a missing file.
  WriteFile(dir / "secret.txt", "outside");
  auto server = MirrorServer::Start(dir / "root");
  ASSERT_TRUE(server) << server.error().Message();
  EXPECT_EQ((*server)->Url(), "http://127.0.0.1:" + std::to_string((*server)->Port()));

  httplib::Client client("127.0.0.1", (*server)->Port());
  auto ok = client.Get("/vorkantel-docs/1.0.0.zip");
  // The client's result is empty when no response came at all, so this is checked before status
  // and body are read; a 404 is still a response.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "zip bytes");
  auto missing = client.Get("/vorkantel-docs/2.0.0.zip");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto outside = client.Get("/vorkantel-docs/../../secret.txt");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);

  auto requests = (*server)->Requests();
  // The two 404 requests are recorded like the answered one, in the order this single client sent
  // them.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Path, "/vorkantel-docs/1.0.0.zip");
  EXPECT_EQ(requests[0].Status, 200);
  EXPECT_EQ(requests[1].Status, 404);
  EXPECT_EQ((*server)->Hits("/vorkantel-docs/1.0.0.zip"), 1);
  EXPECT_EQ((*server)->Hits("/nothing"), 0);
  (*server)->ClearRequests();
  EXPECT_TRUE((*server)->Requests().empty());
}

TEST(MirrorServer, RefusesAMissingFolderAndATakenPort) {
  TempDir dir;
  EXPECT_FALSE(MirrorServer::Start(dir / "nope"));
  // first lives to the end of the test and keeps its port bound while the next Start asks for the
  // same one. The folder is valid both times, which leaves the port as the cause of the failure.
  auto first = MirrorServer::Start(dir.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(MirrorServer::Start(dir.path(), (*first)->Port()));
}

TEST(MirrorServer, RoutesTakePrecedenceOverTheFolder) {
  TempDir dir;
  WriteFile(dir / "root" / "a.txt", "from folder");
  WriteFile(dir / "b.bin", "from file");
  auto server = MirrorServer::Start(dir / "root");
  ASSERT_TRUE(server) << server.error().Message();
  (*server)->ServeText("/a.txt", "from route");
  (*server)->ServeFile("/b", dir / "b.bin");
  (*server)->Redirect("/old", "/a.txt", 301);
  (*server)->ServeFile("/gone", dir / "missing.bin");

  httplib::Client client("127.0.0.1", (*server)->Port());
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // Registering /gone raised no error although its file does not exist; the file is looked for at
  // the request, which then gets the ordinary 404 body.
  const Case cases[] = {{"/a.txt", 200, "from route"}, {"/b", 200, "from file"}, {"/gone", 404, "404 Not Found\n"}};
  for (const Case& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
  }
  // The client does not follow redirects unless told to, so the 301 and its Location show up here
  // instead of the text of /a.txt.
  auto moved = client.Get("/old");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 301);
  EXPECT_EQ(moved->get_header_value("Location"), "/a.txt");

  // Without a folder only the routes answer.
  auto bare = MirrorServer::Start({});
  ASSERT_TRUE(bare);
  (*bare)->ServeText("/x", "x");
  httplib::Client bareClient("127.0.0.1", (*bare)->Port());
  EXPECT_EQ(bareClient.Get("/x")->body, "x");
  // The first server knows /a.txt both as a file and as a route; neither is shared with this one.
  EXPECT_EQ(bareClient.Get("/a.txt")->status, 404);
}

}  // namespace
}  // namespace vk::mirror
