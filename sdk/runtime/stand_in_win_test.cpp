// The Windows halves of the stand-in runtime, under Wine: the child it starts (program lookup,
// arguments, environment, exit status), the application's native library and the private folder.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "native_client.h"
#include "os/wide_path.h"
#include "private_dir.h"

namespace vk::stand_in {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kChild = fs::path(Widen(VK_WIN_CHILD));

TEST(RunChildWin, PassesArgumentsAndTheAddedEnvironmentAndReturnsTheExitStatus) {
  // The child compares its arguments with VK_EXPECTED_ARGS, which the runtime's own value must not
  // reach: the added entry replaces it, whatever the letter case of its name.
  ::SetEnvironmentVariableW(L"VK_EXPECTED_ARGS", L"stale");
  const std::vector<std::string> args = {"a b", "Zoë \"quoted\"", "trailing\\", ""};
  std::string expected;
  for (const std::string& a : args) expected += a + '\x1f';
  std::vector<std::string> childArgs = {"args"};
  childArgs.insert(childArgs.end(), args.begin(), args.end());
  auto status = RunChild(Narrow(kChild.native()), childArgs, {"vk_expected_args=" + expected});
  ::SetEnvironmentVariableW(L"VK_EXPECTED_ARGS", nullptr);
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(*status, 0);

  auto exit7 = RunChild(Narrow(kChild.native()), {"exit", "7"}, {});
  ASSERT_TRUE(exit7) << exit7.error().Message();
  EXPECT_EQ(*exit7, 7);
}

TEST(RunChildWin, FindsAProgramOnPathWithoutItsEnding) {
  // The folder of the child on PATH, the program named without ".exe", as the runtime names node.
  wchar_t old[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", old, 32768);
  const std::wstring path = kChild.parent_path().native() + L";" + std::wstring(old, n);
  ::SetEnvironmentVariableW(L"PATH", path.c_str());
  auto status = RunChild(Narrow(kChild.stem().native()), {"exit", "3"}, {});
  ::SetEnvironmentVariableW(L"PATH", std::wstring(old, n).c_str());
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(*status, 3);
}

TEST(RunChildWin, AProgramThatIsNowhereIsAnError) {
  auto status = RunChild("no-such-program-anywhere", {}, {});
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().Message(), HasSubstr("no-such-program-anywhere"));
}

TEST(NativeClientWin, ReportsWhatTheLibrarySaysAndNothingWithoutOne) {
  auto info = QueryNativeClient(fs::path(Widen(VK_TEST_CLIENT_DLL)));
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(*info, "test client for Zoë");

  auto none = QueryNativeClient(kChild.parent_path() / "no_client_here.dll");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "");
}

TEST(NativeClientWin, ALibraryWithoutTheInfoFunctionIsAnError) {
  // The child program is a module without the function.
  auto info = QueryNativeClient(kChild);
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().Message(), HasSubstr("no function vorkantel_client_info"));
}

TEST(PrivateDirWin, IsMadeFreshAndGoesWithEverythingInIt) {
  fs::path kept;
  {
    auto dir = PrivateDir::Create("vorkantel-test-");
    ASSERT_TRUE(dir) << dir.error().Message();
    kept = dir->Path();
    EXPECT_TRUE(fs::is_directory(kept));
    // The temporary folder is given with a final separator, which parent_path drops.
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path().parent_path());
    fs::create_directories(kept / L"Zoë" / "sub");
    std::FILE* f = _wfopen((kept / L"Zoë" / "sub" / "file.txt").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    auto other = PrivateDir::Create("vorkantel-test-");
    ASSERT_TRUE(other) << other.error().Message();
    EXPECT_NE(other->Path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace vk::stand_in
