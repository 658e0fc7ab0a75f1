/*
 * Drives the main window end to end against real files in a temporary folder, while dialogs, the
 * clipboard, opening and revealing go through fake seams that record each request and reply with
 * preset answers. Each test first lists files through a real search. It then clicks widgets or
 * calls the window's file commands and checks the messages shown, the files on disk, the deletion
 * record and the widgets' state. Row ticks, duplicate marks and sort order are set directly on the
 * result list between the search and the command, so each test decides which rows a command sees.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QHeaderView>
#include <QTest>

#include <sys/mount.h>

#include <map>
#include <sstream>

#include "app/main_window.h"
#include "fileops/deletion_record.h"
#include "platform/file_system.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// A click on a column header, as the header reports it.
void ClickHeader(MainWindow& w, int column) {
  // Emits the header's signal directly, so a sort is triggered without showing the view or sending
  // a mouse event.
  emit w.超级列表框1->horizontalHeader()->sectionClicked(column);
}

using platform::MessageResult;

// Members are declared in dependency order: cwd is built from dir, and window is destroyed first
// because it refers to records and seams.
class FileCommandsTest : public ::testing::Test {
 protected:
  // Sets the records' filter to the suffix txt before any window is built from them.
  void SetUp() override { test::ListSuffixes(records.filter, "txt"); }
  // Lists the files of dir/src through a real search.
  MainWindow& Search(std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [name, content] : files) test::WriteFile(dir / "src/" + name, content);
    // A fresh window is built for each search, reading records and seams as they stand.
    window = std::make_unique<MainWindow>(records, seams);
    window->编辑框1->setText(QString::fromStdString(dir / "src"));
    test::SearchAndWait(*window);
    // Messages from the search itself are dropped, so each test sees only those its command
    // produces.
    seams.messages.clear();
    return *window;
  }
  // Lets a duplicate plan started by a click run to its report.
  void WaitForPlan() {
    // The plan runs apart from the click, so results are checked only once PlanRunning turns
    // false, waiting at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Files().PlanRunning(); }, 30000));
  }
  // Gives the first row with that name, or -1 when no row has it; rows move when sorted, so tests
  // look them up by name.
  int RowOf(const char* name) {
    for (std::size_t r = 0; r < records.list.Size(); ++r) {
      if (records.list[r].Name() == name) return int(r);
    }
    return -1;
  }

  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
  std::unique_ptr<MainWindow> window;
};

TEST_F(FileCommandsTest, CopyTicksClashesAndCounts) {
  auto& w = Search({{"a.txt", "A"}, {"b.txt", "B"}, {"sub/a.txt", "A2"}, {"c.txt", "C"}});
  test::WriteFile(dir / "out/a.txt", "existing");
  records.list.SetChecked(std::size_t(RowOf("c.txt")), false);
  w.编辑框2->setText(QString::fromStdString(dir / "out"));
  w.超级按钮5->click();
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"复制任务完成，共完成复制对象：3个。其中有重名的：2个。"});
  EXPECT_EQ(test::ReadWholeFile(dir / "out/a.txt"), "existing");
  EXPECT_EQ(test::ReadWholeFile(dir / "out/b.txt"), "B");
  const std::string clash1 = test::ReadWholeFile(dir / "out/a（有重名的——Corvale）.txt");
  const std::string clash2 = test::ReadWholeFile(dir / "out/a（有重名的——Corvale）2.txt");
  EXPECT_TRUE(clash1 + clash2 == "AA2" || clash1 + clash2 == "A2A");  // walk order decides
  EXPECT_FALSE(platform::PathExists(dir / "out/c.txt"));
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8("复制完成。"));
  // The bar ends full at the number of ticked rows, 3.
  EXPECT_EQ(w.进度条1->maximum(), 3);
  EXPECT_EQ(w.进度条1->value(), 3);
  EXPECT_EQ(w.超级按钮5->text(), QString::fromUtf8("复制到目标文件夹"));
  EXPECT_TRUE(w.超级按钮5->isEnabled());
  EXPECT_EQ(records.list.Size(), 4u);  // rows stay
}

// b.txt clashes with out/b.txt and a.txt vanished after the search, so the move reports 1 arrived
// and 1 clash; the missing source is not counted.
TEST_F(FileCommandsTest, MoveCountsOnlyWhatArrived) {
  auto& w = Search({{"a.txt", "A"}, {"b.txt", "B"}});
  test::WriteFile(dir / "out/b.txt", "existing");
  std::remove((dir / "src/a.txt").c_str());  // vanished since the search
  w.编辑框2->setText(QString::fromStdString(dir / "out"));
  w.超级按钮2->click();
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{
                "移动文件任务完成，共完成移动文件：1个。其中目标文件夹中有重名的：1个。"});
  EXPECT_EQ(test::ReadWholeFile(dir / "out/b（有重名的——Corvale）.txt"), "B");
  EXPECT_FALSE(platform::PathExists(dir / "src/b.txt"));
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8("剪切完成。"));
  EXPECT_EQ(w.超级按钮2->text(), QString::fromUtf8("剪切到目标文件夹"));
}

// With no row ticked, the report gives 0 copied and 0 clashes.
TEST_F(FileCommandsTest, NothingTickedLeavesAnEmptyIdleBar) {
  auto& w = Search({{"a.txt", "A"}});
  records.list.SetChecked(0, false);
  w.编辑框2->setText(QString::fromStdString(dir.Path()));
  w.超级按钮5->click();
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"复制任务完成，共完成复制对象：0个。其中有重名的：0个。"});
  // The bar stays visible, resting at its minimum within a non-empty range.
  EXPECT_TRUE(w.进度条1->isVisibleTo(&w));
  EXPECT_GT(w.进度条1->maximum(), w.进度条1->minimum());  // 0..0 would be the busy animation
  EXPECT_EQ(w.进度条1->value(), w.进度条1->minimum());
}

// The copy keeps the listed name's bytes, so the file is found under exactly the same byte string
// in out.
TEST_F(FileCommandsTest, ANameThatIsNotUtf8ArrivesByteForByte) {
  auto& w = Search({{"bad\xff\xfe.txt", "raw"}});
  w.编辑框2->setText(QString::fromStdString(dir / "out"));
  test::MakeDirs(dir / "out");
  w.超级按钮5->click();
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"复制任务完成，共完成复制对象：1个。其中有重名的：0个。"});
  EXPECT_EQ(test::ReadWholeFile(dir / "out/bad\xff\xfe.txt"), "raw");
}

TEST_F(FileCommandsTest, TargetThatIsNoFolderIsRefusedBeforeAnythingIsTouched) {
  auto& w = Search({{"a.txt", "A"}});
  test::WriteFile(dir / "afile", "");
  // An empty text, the path of a regular file and a path that does not exist each get the same
  // refusal, and the source file stays put.
  for (const std::string& target : {std::string(), dir / "afile", dir / "missing"}) {
    seams.messages.clear();
    w.编辑框2->setText(QString::fromStdString(target));
    w.超级按钮2->click();
    EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"请设置目标目录！"}) << target;
  }
  EXPECT_TRUE(platform::PathExists(dir / "src/a.txt"));
  // The status pane still shows this text after the refusals.
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8("剪切完成。"));
}

TEST_F(FileCommandsTest, DeleteCheckedAsksAndCountsWhatWent) {
  auto& w = Search({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
  records.list.SetChecked(std::size_t(RowOf("c.txt")), false);
  chmod((dir / "src/b.txt").c_str(), 0444);  // read-only: refused
  // a.txt and b.txt are ticked, so the question counts 2. Answering Cancel gives that one message,
  // deletes nothing and adds no status pane.
  seams.answers = {MessageResult::Cancel};
  w.超级按钮7->click();
  EXPECT_EQ(seams.messages.at(0).text, "确定要删除列表框中选中的2项文件？");
  EXPECT_EQ(seams.messages.at(0).caption, "删除文件");
  EXPECT_EQ(seams.messages.at(0).icon, platform::MessageIcon::Warning);
  EXPECT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(platform::PathExists(dir / "src/a.txt"));
  EXPECT_EQ(w.状态条1->PaneCount(), 0);

  seams.messages.clear();
  // With the preset Cancel used up, this click goes ahead: a.txt goes and read-only b.txt is
  // refused, giving 1 deleted and 1 not.
  w.超级按钮7->click();
  EXPECT_EQ(seams.MessageTexts(),
            (std::vector<std::string>{"确定要删除列表框中选中的2项文件？",
                                      "已删除1个文件，1个文件无法删除，未删除。"}));
  EXPECT_FALSE(platform::PathExists(dir / "src/a.txt"));
  EXPECT_TRUE(platform::PathExists(dir / "src/b.txt"));
  EXPECT_TRUE(platform::PathExists(dir / "src/c.txt"));

  seams.messages.clear();
  chmod((dir / "src/b.txt").c_str(), 0644);
  // Only b.txt is ticked now, and it is writable again, so 1 is deleted.
  records.list.SetChecked(std::size_t(RowOf("a.txt")), false);  // gone already
  w.超级按钮7->click();
  EXPECT_EQ(seams.MessageTexts().back(), "完成删除任务，共删除文件：1个。");
}

// Marks by name are 1, 1, none, 1. Sorted by name, the group with mark 1 keeps 1.txt and deletes
// 2.txt and 4.txt, so the question counts 2, and 3.txt, without a duplicate mark, stays.
TEST_F(FileCommandsTest, OneClickDeletionKeepsTheFirstOfEachGroup) {
  auto& w = Search({{"1.txt", "x"}, {"2.txt", "x"}, {"3.txt", "y"}, {"4.txt", "x"}});
  const std::int32_t marks[] = {1, 1, resultlist::kNoDuplicateMark, 1};
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
    // name[0] - '1' maps "1.txt" to "4.txt" onto indices 0 to 3 of marks.
    records.list.Edit()[std::size_t(RowOf(name))].mark = marks[name[0] - '1'];
  }
  ClickHeader(w, 2);  // ascending by name: rows 1, 2, 3, 4
  w.超级按钮10->click();
  WaitForPlan();
  EXPECT_EQ(seams.MessageTexts(),
            (std::vector<std::string>{
                "您确认要删除2个重复的文件吗？删除后您可以重新查找确认已删除。", "删除成功！"}));
  EXPECT_EQ(seams.messages[0].icon, platform::MessageIcon::Question);
  EXPECT_TRUE(platform::PathExists(dir / "src/1.txt"));
  EXPECT_FALSE(platform::PathExists(dir / "src/2.txt"));
  EXPECT_TRUE(platform::PathExists(dir / "src/3.txt"));
  EXPECT_FALSE(platform::PathExists(dir / "src/4.txt"));
}

TEST_F(FileCommandsTest, OneClickDeletionSaysWhatItKept) {
  auto& w = Search({{"1.txt", "x"}, {"2.txt", "x"}, {"3.txt", "x"}, {"4.txt", "x"}});
  for (auto& row : records.list.Edit()) row.mark = 1;
  ClickHeader(w, 2);  // 1, 2, 3, 4: the first is kept
  seams.answers = {MessageResult::Cancel};
  w.超级按钮10->click();
  WaitForPlan();
  EXPECT_EQ(seams.messages.size(), 1u);  // cancelled: nothing deleted, nothing more said
  EXPECT_TRUE(platform::PathExists(dir / "src/2.txt"));

  seams.messages.clear();
  // The victims are 2.txt, 3.txt and 4.txt. 3.txt now differs from what the run saw and 4.txt is
  // refused, so only 2.txt goes: 1 deleted, 2 kept.
  test::WriteFile(dir / "src/3.txt", "y");   // changed since the run: kept
  chmod((dir / "src/4.txt").c_str(), 0444);  // read-only: the strict delete refuses it
  w.超级按钮10->click();
  WaitForPlan();
  EXPECT_EQ(seams.MessageTexts().back(), "已删除1个文件，2个文件已改变或无法删除，未删除。");
  EXPECT_FALSE(platform::PathExists(dir / "src/2.txt"));
  EXPECT_TRUE(platform::PathExists(dir / "src/3.txt"));
  EXPECT_TRUE(platform::PathExists(dir / "src/4.txt"));
  EXPECT_EQ(records.list.Size(), 4u);  // the rows stay
}

// The first call is cancelled. The second is confirmed, fails on the read-only file and reports
// the failure after the confirmation.
TEST_F(FileCommandsTest, DeletingTheCurrentFileSaysWhenItCouldNot) {
  auto& w = Search({{"a.txt", "A"}});
  w.超级列表框1->selectRow(0);
  seams.answers = {MessageResult::Cancel};
  w.Files().DeleteCurrentFile();
  EXPECT_EQ(seams.messages.size(), 1u);
  EXPECT_TRUE(platform::PathExists(dir / "src/a.txt"));
  chmod((dir / "src/a.txt").c_str(), 0444);  // read-only: refused
  seams.messages.clear();
  w.Files().DeleteCurrentFile();
  EXPECT_EQ(seams.MessageTexts(),
            (std::vector<std::string>{"确定要删除文件：  a.txt", "删除失败！"}));
  EXPECT_TRUE(platform::PathExists(dir / "src/a.txt"));
  EXPECT_EQ(records.list.Size(), 1u);
}

// The deletion record as lines of fields, each field unescaped.
std::vector<std::vector<std::string>> RecordedDeletions() {
  std::vector<std::vector<std::string>> lines;
  std::istringstream record(test::ReadWholeFile(fileops::DeletionRecordPath()));
  // Escaping keeps line feeds out of fields, so reading one line per record holds even for the
  // name with a line feed.
  for (std::string line; std::getline(record, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) {
      fields.push_back(fileops::UnescapeField(field).value_or("<bad field>"));
    }
    lines.push_back(fields);
  }
  return lines;
}

TEST_F(FileCommandsTest, WithTheTrashTickedEachDeletionMovesToTheTrashAndIsRecorded) {
  const std::string odd = "odd\xe9\nname.txt";  // a byte that is not UTF-8, and a line feed
  auto& w = Search({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "x"}, {"d.txt", "x"}});
  test::WriteFile(dir / "src/" + odd, "O");
  test::SearchAndWait(w);
  seams.messages.clear();
  EXPECT_FALSE(w.选择框2->isChecked());  // deleting for good is the default
  w.选择框2->click();
  // Ticking 选择框2 stores the setting at once, and a second window built from the same records
  // starts ticked.
  EXPECT_EQ(settings::ReadSetting("删除到回收站", "删除到回收站"), "真");
  EXPECT_TRUE(MainWindow(records, seams).选择框2->isChecked());  // read at start-up
  const std::string trash = dir / ".local/share/Trash";

  // 删除选中文件: the ticked a.txt and the odd name.
  for (const char* name : {"b.txt", "c.txt", "d.txt"}) {
    // Leaves a.txt and the odd name ticked: 2 deletions.
    records.list.SetChecked(std::size_t(RowOf(name)), false);
  }
  w.超级按钮7->click();
  EXPECT_EQ(seams.MessageTexts().back(), "完成删除任务，共删除文件：2个。");
  EXPECT_FALSE(platform::PathExists(dir / "src/a.txt"));
  EXPECT_EQ(test::ReadWholeFile(trash + "/files/a.txt"), "A");
  EXPECT_NE(test::ReadWholeFile(trash + "/info/a.txt.trashinfo")
                .find("Path=" + dir.Path() + "/src/a.txt\n"),
            std::string::npos);
  EXPECT_EQ(test::ReadWholeFile(trash + "/files/" + odd), "O");
  // The trashinfo path is percent-encoded, so the non-UTF-8 byte and the line feed appear as %E9
  // and %0A.
  EXPECT_NE(
      test::ReadWholeFile(trash + "/info/" + odd + ".trashinfo").find("/src/odd%E9%0Aname.txt\n"),
      std::string::npos);
  // 删除文件 on b.txt, then 一键删除重复文件 on the twins c.txt and d.txt.
  w.超级列表框1->selectRow(RowOf("b.txt"));
  w.Files().DeleteCurrentFile();
  EXPECT_EQ(test::ReadWholeFile(trash + "/files/b.txt"), "B");
  for (const char* name : {"c.txt", "d.txt"}) {
    // Mark 1 plus hasDigest makes c.txt and d.txt one group; after sorting by name, c.txt is kept
    // and d.txt goes to the trash.
    auto edit = records.list.Edit();
    edit[std::size_t(RowOf(name))].mark = 1;
    edit[std::size_t(RowOf(name))].hasDigest = true;
  }
  ClickHeader(w, 2);
  w.超级按钮10->click();
  WaitForPlan();
  EXPECT_EQ(seams.MessageTexts().back(), "删除成功！");
  EXPECT_TRUE(platform::PathExists(dir / "src/c.txt"));
  EXPECT_EQ(test::ReadWholeFile(trash + "/files/d.txt"), "x");

  // Four deletions give four lines: a.txt, the odd name, b.txt and d.txt, each with 7 fields.
  // Field 1 holds the command, 2 the way, 5 the path and 6 the kept copy.
  const auto lines = RecordedDeletions();
  ASSERT_EQ(lines.size(), 4u);
  std::map<std::string, std::vector<std::string>> byPath;
  for (const auto& fields : lines) {
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0].size(), 19u);  // yyyy-MM-dd HH:mm:ss
    EXPECT_EQ(fields[2], "回收站");
    // Lines are keyed by path because their order is not checked.
    byPath[fields[5]] = fields;
  }
  EXPECT_EQ(byPath.at(dir / "src/a.txt")[1], "删除选中文件");
  EXPECT_EQ(byPath.at(dir / "src/a.txt")[3], "1");
  EXPECT_EQ(byPath.at(dir / "src/a.txt")[4], "-");
  EXPECT_EQ(byPath.at(dir / "src/" + odd)[1], "删除选中文件");  // its bytes back from one line
  EXPECT_EQ(byPath.at(dir / "src/b.txt")[1], "删除文件");
  const auto& oneClick = byPath.at(dir / "src/d.txt");
  EXPECT_EQ(oneClick[1], "一键删除重复文件");
  EXPECT_EQ(oneClick[4], resultlist::DigestText({}));
  EXPECT_EQ(oneClick[6], dir / "src/c.txt");  // the copy that was kept
  struct stat st {};
  ASSERT_EQ(stat(fileops::DeletionRecordPath().c_str(), &st), 0);
  // The record file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs only as root: a 1 MiB tmpfs mounted inside the folder gives a file system of its own, and a
// regular file named .Trash-0 stands where that file system's trash folder for uid 0 would go.
TEST_F(FileCommandsTest, AFileNoTrashCanTakeIsKeptAndCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "a file system of its own needs root to mount";
  test::MakeDirs(dir / "mnt");
  if (mount("none", (dir / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  // The top of that file system has no usable Trash: its .Trash-UID is a file.
  test::WriteFile(dir / "mnt/.Trash-0", "");
  test::WriteFile(dir / "mnt/a.txt", "A");
  test::WriteFile(dir / "mnt/b.txt", "B");
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "mnt"));
  test::SearchAndWait(w);
  seams.messages.clear();
  w.选择框2->click();
  w.超级按钮7->click();
  // Neither file reaches a trash, and neither is deleted for good instead or recorded.
  EXPECT_EQ(seams.MessageTexts().back(), "已删除0个文件，2个文件无法删除，未删除。");
  EXPECT_EQ(test::ReadWholeFile(dir / "mnt/a.txt"), "A");  // kept, never deleted for good
  EXPECT_TRUE(RecordedDeletions().empty());
  umount((dir / "mnt").c_str());
}

// With 选择框2 left unticked, one line is written with the for-good way and "-" for the kept copy,
// and nothing lands in the trash.
TEST_F(FileCommandsTest, DeletingForGoodIsRecordedToo) {
  auto& w = Search({{"a.txt", "A"}});
  w.超级按钮7->click();
  const auto lines = RecordedDeletions();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][2], "彻底删除");
  EXPECT_EQ(lines[0][6], "-");
  EXPECT_FALSE(platform::PathExists(dir / ".local/share/Trash/files/a.txt"));
}

// Pairs each row command, as a member function pointer, with the message it shows when no row is
// current.
TEST_F(FileCommandsTest, RowActionsAndTheirGuards) {
  auto& w = Search({{"a b.txt", "A"}});
  const struct {
    void (FileCommands::*action)();
    const char* message;
  } guards[] = {
      {&FileCommands::CopyRowText, "选中项内容为空，无法执行复制本行命令！"},
      {&FileCommands::CopyFileName, "选中项内容为空，无法执行复制文件名命令！"},
      {&FileCommands::CopyFilePath, "选中项内容为空，无法执行复制路径命令！"},
      {&FileCommands::DeleteCurrentFile, "选中项内容为空，无法执行删除命令！"},
      {&FileCommands::ShowInFolder, "选中项内容为空，无法执行打开所在文件夹命令！"},
  };
  // With no current row, each guarded action shows exactly its own message.
  for (const auto& g : guards) {
    seams.messages.clear();
    (w.Files().*g.action)();
    EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{g.message});
  }
  seams.messages.clear();
  w.Files().OpenCurrentFile();  // no current row: nothing happens
  EXPECT_TRUE(seams.messages.empty());

  w.超级列表框1->selectRow(0);
  const auto& row = records.list[0];
  w.Files().CopyRowText();
  // Row text joins the row's cells with single spaces; columns 5 and 6 are taken from CellText
  // instead of being spelled out.
  EXPECT_EQ(seams.clipboard, "1 a b.txt " + (dir / "src/a b.txt") + " 1 B " +
                                 resultlist::CellText(row, 5) + " " + resultlist::CellText(row, 6));
  w.Files().CopyFileName();
  EXPECT_EQ(seams.clipboard, "a b.txt");
  w.Files().CopyFilePath();
  EXPECT_EQ(seams.clipboard, dir / "src/a b.txt");
  w.Files().ShowInFolder();
  EXPECT_EQ(seams.revealed, std::vector<std::string>{dir / "src/a b.txt"});
  w.Files().OpenCurrentFile();
  EXPECT_EQ(seams.opened, std::vector<std::string>{dir / "src/a b.txt"});

  seams.answers = {MessageResult::Ok};
  w.Files().DeleteCurrentFile();
  EXPECT_EQ(seams.MessageTexts().back(), "确定要删除文件：  a b.txt");
  EXPECT_FALSE(platform::PathExists(dir / "src/a b.txt"));
  // With the file gone, opening it asks whether it was moved instead of opening anything.
  w.Files().OpenCurrentFile();
  EXPECT_EQ(seams.MessageTexts().back(), "该文件已不存在，是否移动了该文件？");
}

// After a search every row is ticked; each click of 选择框1 flips all rows, and the model reports the
// tick through CheckStateRole.
TEST_F(FileCommandsTest, SelectAllBothWays) {
  auto& w = Search({{"a.txt", ""}, {"b.txt", ""}});
  ASSERT_TRUE(w.选择框1->isChecked());
  w.选择框1->click();
  EXPECT_EQ(records.list.CheckedCount(), 0u);
  w.选择框1->click();
  EXPECT_EQ(records.list.CheckedCount(), 2u);
  EXPECT_EQ(w.Model().index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(FileCommandsTest, ARightPressMakesTheRowUnderTheMouseCurrent) {
  auto& w = Search({{"a.txt", ""}, {"b.txt", ""}});
  // The window is shown so the mouse event reaches the viewport. Row 0 is made current first, so
  // the change to row 1 can be seen.
  w.show();
  w.超级列表框1->selectRow(0);
  const QPoint onSecondRow = w.超级列表框1->visualRect(w.Model().index(1, 2)).center();
  QTest::mouseClick(w.超级列表框1->viewport(), Qt::RightButton, {}, onSecondRow);
  EXPECT_EQ(w.CurrentRow(), std::optional<std::size_t>(1));
  EXPECT_TRUE(w.编辑菜单->isVisible());
  // The menu is hidden again before copying the name of the new current row.
  w.编辑菜单->hide();
  w.Files().CopyFileName();
  EXPECT_EQ(seams.clipboard, records.list[1].Name());
}

// Separators are written as "-", so the whole menu compares as one joined string.
TEST_F(FileCommandsTest, TheMenuHasItsItems) {
  auto& w = Search({});
  QStringList items;
  for (QAction* action : w.编辑菜单->actions()) {
    items << (action->isSeparator() ? QString("-") : action->text());
  }
  EXPECT_EQ(items.join("|"),
            QString::fromUtf8("复制本行|复制文件名|复制路径|删除文件|-|打开所在文件夹"));
}

}  // namespace
}  // namespace corvale::app

namespace corvale::app {
namespace {

// A reset saveAnswer stands for a cancelled save dialog: nothing is written and nothing is shown,
// yet the filter offered is still checked.
TEST_F(FileCommandsTest, ExportWritesTheListOrNothing) {
  auto& w = Search({{"a.txt", "A"}, {"b.txt", "B"}});
  seams.saveAnswer.reset();
  w.超级按钮6->click();  // cancelled: nothing written, nothing shown
  EXPECT_TRUE(seams.messages.empty());
  EXPECT_EQ(seams.saveFilters, std::vector<std::string>{"*.xls"});

  // .xls is appended to the chosen name, and the workbook is over 4096 bytes; a folder that does
  // not exist reports failure.
  seams.saveAnswer = dir / "report";
  w.超级按钮6->click();
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"导出完成！"});
  EXPECT_TRUE(platform::PathExists(dir / "report.xls"));
  EXPECT_GT(test::ReadWholeFile(dir / "report.xls").size(), 4096u);

  seams.messages.clear();
  seams.saveAnswer = dir / "no-such-folder/report";
  w.超级按钮6->click();
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"导出失败！"});
}

// The question concerns the name with .xls added. Cancel keeps the old content and OK replaces it,
// while a name not yet taken is written without asking.
TEST_F(FileCommandsTest, ExportAsksOnceBeforeReplacingTheFinalName) {
  auto& w = Search({{"a.txt", "A"}});
  test::WriteFile(dir / "report.xls", "an older workbook");
  seams.saveAnswer = dir / "report";  // becomes report.xls, which exists
  seams.answers = {MessageResult::Cancel};
  w.超级按钮6->click();
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"文件已存在，是否替换？"});
  EXPECT_EQ(seams.messages[0].buttons, platform::MessageButtons::OkCancel);
  EXPECT_EQ(test::ReadWholeFile(dir / "report.xls"), "an older workbook");

  seams.messages.clear();
  w.超级按钮6->click();  // OK this time
  EXPECT_EQ(seams.MessageTexts(),
            (std::vector<std::string>{"文件已存在，是否替换？", "导出完成！"}));
  EXPECT_GT(test::ReadWholeFile(dir / "report.xls").size(), 4096u);

  seams.messages.clear();
  seams.saveAnswer = dir / "fresh";
  w.超级按钮6->click();
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"导出完成！"});
}

}  // namespace
}  // namespace corvale::app
