/*
 * Tests the settings conversions and the settings file. The file lives in the current folder when
 * a portable dmconfig.ini exists there, else in a config folder. It is never written through a
 * folder or link another user controls. SettingsControls and FilterSettings round-trip through
 * save, load and capture. Each test works in a TempDir made the current folder by ScopedCwd.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "settings/filter_settings.h"
#include "tests/test_support.h"

namespace corvale::settings {
namespace {

// Expected results: leading space skipped, digits read up to the first stray character, fractions
// cut toward zero, an exponent honoured, hex, "inf" and ".5" read as 0. Values wrap to 32 bits:
// 4294967297 is 2^32+1, giving 1, and 2^31 gives INT_MIN.
TEST(SettingsConversions, TextToNumber) {
  struct Case {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"10", 10},    {"1.9", 1},      {"-3", -3},        {"-3.7", -3},
      {"", 0},       {"填写整数", 0}, {"abc", 0},        {"12abc", 12},
      {" 7", 7},     {"0010", 10},    {"4294967297", 1}, {"2147483648", -2147483647 - 1},
      {"1e3", 1000}, {"0x10", 0},     {"inf", 0},        {".5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.text), c.expected) << c.text;
}

TEST(SettingsConversions, Flags) {
  EXPECT_EQ(FlagToText(true), "真");
  EXPECT_EQ(FlagToText(false), "假");
  EXPECT_TRUE(TextToFlag("真"));
  // Only the exact text "真" is true; a leading space already makes it false.
  for (const char* text : {"假", "true", "1", "", " 真"}) EXPECT_FALSE(TextToFlag(text)) << text;
}

SettingsControls SampleControls() {
  SettingsControls c;
  c.fileType = "音频文件";
  c.suffix = "mp3,wav,wma,aac,flac";
  c.sizeSwitch = "筛选";
  c.sizeCompare = "大于";
  c.sizeValue = "10";
  c.sizeUnit = "MB";
  c.nameSwitch = "不筛选";
  c.keywords = "关键词用英文逗号隔开。如：预览视频,样片";
  c.showDuplicates = true;
  return c;
}

TEST(SettingsFile, APortableFileHereElseTheUsersConfigFolder) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  EXPECT_EQ(SettingsFilePath(), dir / ".config/corvale/dmconfig.ini");
  // The first write makes the folder with mode 0700 and writes the section and key lines.
  WriteSetting("载入目录", "载入目录", "/a");  // the first write makes the folder
  EXPECT_EQ(test::ReadWholeFile(dir / ".config/corvale/dmconfig.ini"), "[载入目录]\n载入目录=/a\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / ".config/corvale").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(test::ReadWholeFile(dir / "dmconfig.ini").size());

  // Once a dmconfig.ini exists in the current folder, it is the file used.
  test::WriteFile(dir / "dmconfig.ini", "[载入目录]\n载入目录=/portable\n");
  EXPECT_EQ(SettingsFilePath(), dir / "dmconfig.ini");
  EXPECT_EQ(ReadSetting("载入目录", "载入目录"), "/portable");

  // Without XDG_CONFIG_HOME: ~/.config.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  test::ScopedCwd elsewhere(dir / ".config");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(SettingsFilePath(), dir / "home/.config/corvale/dmconfig.ini");
  // HOME is restored for later tests.
  setenv("HOME", home.c_str(), 1);
}

// Runs body in a child that has given up root for `nobody`, when the test runs as root.
bool AsNobody(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group must be dropped before the user, since after setuid the group can no longer
    // change. Exit code 2 marks a failed drop, and only exit 0 counts as success.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    body();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SettingsFile, NoWriteThroughAFolderOrLinkThatAnotherUserControls) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  const std::string profile = dir / "profile", settings = dir / ".config/corvale";
  test::WriteFile(profile, "export A=1\n");
  test::MakeDirs(dir / ".config");
  // The settings folder open to everyone, with a link planted in it.
  test::MakeDirs(settings);
  chmod(settings.c_str(), 0777);
  ASSERT_EQ(symlink(profile.c_str(), (settings + "/dmconfig.ini").c_str()), 0);
  // The settings folder is open to all, so the planted link is not written through and the profile
  // stays as it was.
  WriteSetting("载入目录", "载入目录", "/a");
  EXPECT_EQ(test::ReadWholeFile(profile), "export A=1\n");
  chmod(settings.c_str(), 0770);  // group-writable is as open
  WriteSetting("载入目录", "载入目录", "/a");
  EXPECT_EQ(test::ReadWholeFile(profile), "export A=1\n");
  // A private folder and a link of the user's own: followed, as before.
  chmod(settings.c_str(), 0700);
  WriteSetting("载入目录", "载入目录", "/a");
  // In a 0700 folder the user's own link is followed and the entry is appended to the profile.
  EXPECT_EQ(test::ReadWholeFile(profile), "export A=1\n[载入目录]\n载入目录=/a\n");

  // The same rule for a portable file in the current folder.
  test::WriteFile(dir / "dmconfig.ini", "");
  // A current folder writable by others blocks the portable file the same way.
  chmod(dir.Path().c_str(), 0757);
  WriteSetting("载入目录", "载入目录", "/here");
  EXPECT_EQ(test::ReadWholeFile(dir / "dmconfig.ini"), "");
  chmod(dir.Path().c_str(), 0700);
  std::remove((dir / "dmconfig.ini").c_str());

  if (geteuid() != 0) GTEST_SKIP() << "folders and links of another user need root to make";
  // The settings folder is another user's, private to them; and then a link of theirs.
  std::filesystem::remove_all(settings);
  test::MakeDirs(settings);
  chmod(dir.Path().c_str(), 0755);
  chmod((dir / ".config").c_str(), 0755);
  ASSERT_EQ(chown(settings.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(AsNobody([&] { symlink(profile.c_str(), (settings + "/dmconfig.ini").c_str()); }));
  // Folder and link belong to another user: no write.
  WriteSetting("载入目录", "载入目录", "/b");
  ASSERT_EQ(chown(settings.c_str(), 0, 0), 0);
  chmod(settings.c_str(), 0700);
  WriteSetting("载入目录", "载入目录", "/b");  // our folder now, but still their link
  // Even after the folder is chowned back to root, the other user's link still blocks the write;
  // the profile holds only the "/a" entry.
  EXPECT_EQ(test::ReadWholeFile(profile), "export A=1\n[载入目录]\n载入目录=/a\n");
}

TEST(SettingsFile, SaveWritesTheSampleFile) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  test::WriteFile(dir / "dmconfig.ini", "");  // a portable copy
  FilterSettings settings;
  const auto controls = SampleControls();
  // The last argument asks capture to take the duplicates flag too. "筛选" turns sizeFilterOn on,
  // and "不筛选" for names is choice 0.
  CaptureSettings(controls, settings, true);
  SaveSettingsFile(controls, settings);
  EXPECT_EQ(test::ReadWholeFile(dir / "dmconfig.ini"), test::kSampleSettingsFile);
  EXPECT_TRUE(settings.sizeFilterOn);
  EXPECT_EQ(settings.nameFilterChoice, 0);
}

TEST(SettingsFile, LoadRestoresWhatSaveWrote) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  auto controls = SampleControls();
  controls.nameSwitch = "跳过以下关键词";
  controls.sizeValue = "010";
  FilterSettings saved;
  CaptureSettings(controls, saved, true);
  SaveSettingsFile(controls, saved);
  // "跳过以下关键词" is name choice 2.
  EXPECT_EQ(saved.nameFilterChoice, 2);

  SettingsControls loaded;
  FilterSettings settings;
  LoadSettingsFile(loaded, settings);
  EXPECT_EQ(loaded.fileType, controls.fileType);
  EXPECT_EQ(loaded.suffix, controls.suffix);
  EXPECT_EQ(loaded.sizeSwitch, controls.sizeSwitch);
  EXPECT_EQ(loaded.sizeCompare, controls.sizeCompare);
  EXPECT_EQ(loaded.sizeValue, "010");  // stored as typed
  EXPECT_EQ(loaded.sizeUnit, controls.sizeUnit);
  EXPECT_EQ(loaded.nameSwitch, controls.nameSwitch);
  EXPECT_EQ(loaded.keywords, controls.keywords);
  EXPECT_FALSE(loaded.showDuplicates);  // never stored
  EXPECT_EQ(settings.nameFilterChoice, 2);
  EXPECT_TRUE(settings.sizeFilterOn);

  CaptureSettings(loaded, settings, false);
  // The size is stored as the typed text "010" and becomes 10 only on capture.
  EXPECT_EQ(settings.sizeValue, 10);
  EXPECT_FALSE(settings.showDuplicates);
}

TEST(SettingsFile, MissingEntriesLoadEmpty) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  test::WriteFile(dir / "dmconfig.ini",
                  "[文件后缀]\n文件后缀=mp3\n[全局_筛大小]\n 全局_筛大小 = 真 \n");
  SettingsControls loaded;
  loaded.sizeSwitch = "筛选";
  FilterSettings settings;
  LoadSettingsFile(loaded, settings);
  EXPECT_EQ(loaded.suffix, "mp3");
  // Keys padded with spaces are still read. A missing entry overwrites the control with empty text
  // rather than leaving it.
  EXPECT_EQ(loaded.sizeSwitch, "");  // a missing entry is set as the empty text
  EXPECT_TRUE(settings.sizeFilterOn);
}

TEST(SettingsFile, CaptureLeavesTheDuplicatesFlagUnlessAsked) {
  FilterSettings settings;
  settings.showDuplicates = true;
  SettingsControls controls;
  controls.sizeValue = "4294967297";
  // With false the duplicates flag is left as it was; with true it takes the control's default
  // false. "4294967297" wraps to 1 either way.
  CaptureSettings(controls, settings, false);
  EXPECT_TRUE(settings.showDuplicates);
  EXPECT_EQ(settings.sizeValue, 1);
  CaptureSettings(controls, settings, true);
  EXPECT_FALSE(settings.showDuplicates);
}

}  // namespace
}  // namespace corvale::settings
