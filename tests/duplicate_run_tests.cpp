#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>

#include "app/main_window.h"
#include "duplicates/digest_cache.h"
#include "duplicates/md5_digest.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

using resultlist::CellText;
using resultlist::kDigestColumn;
using resultlist::kMarkColumn;

class DuplicateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ListSuffixes(records.filter, "bin");
    records.filter.showDuplicates = true;
  }
  void WriteSampleFiles() {
    const std::string hello = "hello world";
    const std::string big(2000, 'b');
    files = {{"a1.bin", hello},   {"sub/a2.bin", hello},    {"b1.bin", big},
             {"sub/b2.bin", big}, {"sub/deep/b3.bin", big}, {"c.bin", "hello worle"},
             {"d.bin", "12345"}};
    for (const auto& [name, content] : files) test::WriteFile(dir / ("t/" + name), content);
  }

  // The sample files and a pair of twins of `bytes` each, which take the workers a while: the run
  // is still under way when the search has listed them.
  void WriteSampleFilesWithSlowTwins(std::size_t bytes) {
    WriteSampleFiles();
    const std::string large(bytes, 'L');
    test::WriteFile(dir / "t/large1.bin", large);
    test::WriteFile(dir / "t/large2.bin", large);
  }

  // Lets the queued digests arrive until the search button is back.
  bool WaitForSummary(MainWindow& w) {
    QElapsedTimer timer;
    timer.start();
    while (!w.超级按钮1->isEnabled() && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return w.超级按钮1->isEnabled();
  }

  std::map<std::string, std::string> MarkByName() {
    std::map<std::string, std::string> marks;
    for (const auto& row : records.list)
      marks[std::string(row.Name())] = CellText(row, kMarkColumn);
    return marks;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& row : records.list) names.emplace_back(row.Name());
    return names;
  }

  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(DuplicateRunTest, SearchWithDuplicatesGroupsMarksColoursAndReports) {
  WriteSampleFiles();
  // A second name of a1 must never make it its own duplicate.
  ASSERT_EQ(link((dir / "t/a1.bin").c_str(), (dir / "t/hardlink.bin").c_str()), 0);
  ASSERT_EQ(symlink((dir / "t/a1.bin").c_str(), (dir / "t/symlink.bin").c_str()), 0);
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);
  ASSERT_TRUE(WaitForSummary(w));

  const auto& rows = records.list;
  ASSERT_EQ(rows.Size(), 9u);
  const auto marks = MarkByName();
  // The first listed of a1 and its links takes part; which one that is depends on the walk.
  int aMembers = 0;
  for (const char* name : {"a1.bin", "hardlink.bin", "symlink.bin"}) {
    aMembers += marks.at(name).starts_with("重复文件第");
  }
  EXPECT_EQ(aMembers, 1);
  EXPECT_TRUE(marks.at("a2.bin").starts_with("重复文件第"));
  EXPECT_EQ(marks.at("c.bin"), "无");
  EXPECT_EQ(marks.at("d.bin"), "无");
  // Groups are numbered from the top, which is sorted by digest descending.
  const std::string bigDigest = duplicates::Md5Text(std::string(2000, 'b'));
  const std::string helloDigest = duplicates::Md5Text("hello world");
  const std::string first = std::max(bigDigest, helloDigest);
  EXPECT_EQ(CellText(rows[0], kDigestColumn), first);
  EXPECT_EQ(CellText(rows[0], kMarkColumn), "重复文件第1组");
  for (const char* name : {"b1.bin", "b2.bin", "b3.bin"}) {
    EXPECT_EQ(marks.at(name), first == bigDigest ? "重复文件第1组" : "重复文件第2组") << name;
  }
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    EXPECT_EQ(rows[r].number, r + 1);
    const bool member = rows[r].InGroup();
    const QVariant colour = w.Model().index(int(r), 3).data(Qt::ForegroundRole);
    EXPECT_EQ(colour.isValid() && colour.value<QColor>() == QColor(255, 0, 0), member) << r;
    if (member) {
      EXPECT_EQ(CellText(rows[r], kDigestColumn),
                duplicates::Md5Text(test::ReadWholeFile(std::string(rows[r].Path()))));
    }
  }
  EXPECT_EQ(CellText(rows[rows.Size() - 1], kDigestColumn), "");  // rows without digest come last
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到9项文件。其中发现重复文件：2组。"});
  EXPECT_EQ(w.透明标签7->text(), QString::fromUtf8("共找到9项文件。其中发现重复文件：2组。"));
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8("任务完成！"));
  EXPECT_EQ(w.进度条1->value(), w.进度条1->maximum());
  EXPECT_EQ(w.超级按钮1->text(), QString::fromUtf8("查找文件"));
}

// The filter in force when the search starts counts for all of it: "显示重复文件" turned off in
// the settings while the walk goes on still gives this search its duplicate run, whole.
TEST_F(DuplicateRunTest, TurningDuplicatesOffDuringTheWalkCountsFromTheNextSearch) {
  WriteSampleFiles();
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  w.Search().Run();
  records.filter.showDuplicates = false;
  ASSERT_TRUE(WaitForSummary(w));
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到7项文件。其中发现重复文件：2组。"});
  seams.messages.clear();
  test::SearchAndWait(w);
  ASSERT_TRUE(WaitForSummary(w));
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到7项文件。"});
}

TEST_F(DuplicateRunTest, AHeaderClickDuringTheRunDoesNotSort) {
  WriteSampleFilesWithSlowTwins(16 << 20);
  MainWindow w(records, seams);
  w.show();
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);
  // The digests are computed but not delivered yet: the run is under way. A real click on the
  // "名称" header goes through the header's own input handling.
  ASSERT_FALSE(w.超级按钮1->isEnabled());
  const auto before = Names();
  QHeaderView* header = w.超级列表框1->horizontalHeader();
  const QPoint onName(header->sectionViewportPosition(2) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onName);
  EXPECT_EQ(Names(), before);
  ASSERT_TRUE(WaitForSummary(w));
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到9项文件。其中发现重复文件：3组。"});
  // After the summary a click sorts again.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onName);
  auto sorted = Names();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Names(), sorted);
}

TEST_F(DuplicateRunTest, ARunStillDigestingShowsTheRowsInSizeOrder) {
  // Twins that take the workers a good part of a second, well beyond the moment the list should
  // show in byte-size order: at once here, whatever the speed of the machine.
  WriteSampleFilesWithSlowTwins(96 << 20);
  MainWindow w(records, seams);
  w.Duplicates().SetSizeOrderDelay(std::chrono::milliseconds(0));
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);
  const auto inSizeOrder = [&] {
    return std::is_sorted(records.list.begin(), records.list.end(),
                          [](const auto& a, const auto& b) { return a.byteSize < b.byteSize; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return inSizeOrder() || w.超级按钮1->isEnabled(); }, 10000));
  EXPECT_FALSE(w.超级按钮1->isEnabled()) << "the run ended before the list showed in size order";
  EXPECT_TRUE(inSizeOrder());
  ASSERT_TRUE(WaitForSummary(w));
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到9项文件。其中发现重复文件：3组。"});
}

TEST_F(DuplicateRunTest, FindsEveryGroupWithFewDescriptorsLeft) {
  // 500 candidates of one size in 100 groups of five: a run must never hold a descriptor per
  // candidate, or most of them fail once the process's limit is reached.
  for (int group = 0; group < 100; ++group) {
    char content[64];
    std::snprintf(content, sizeof content, "group %03d, padded to one size", group);
    for (int copy = 0; copy < 5; ++copy) {
      test::WriteFile(dir / ("t/g" + std::to_string(group) + "/" + std::to_string(copy) + ".bin"),
                      content);
    }
  }
  test::ScopedFileLimit limit(64);
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);
  ASSERT_TRUE(WaitForSummary(w));
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到500项文件。其中发现重复文件：100组。"});
  for (const auto& row : records.list) EXPECT_TRUE(row.InGroup()) << row.Path();
}

TEST_F(DuplicateRunTest, NoCandidatesEndsAtOnceSortedBySizeAndRenumbered) {
  test::WriteFile(dir / "t/big.bin", "123456");
  test::WriteFile(dir / "t/small.bin", "1");
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);
  EXPECT_TRUE(w.超级按钮1->isEnabled());
  EXPECT_EQ(Names(), (std::vector<std::string>{"small.bin", "big.bin"}));
  EXPECT_EQ(records.list[0].number, 1u);
  EXPECT_EQ(records.list[1].number, 2u);
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到2项文件。没有发现重复文件。"});

  seams.messages.clear();
  w.编辑框1->setText(QString::fromStdString(dir / "empty"));
  test::SearchAndWait(w);
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到0项文件。没有发现重复文件。"});
  EXPECT_TRUE(w.超级按钮1->isEnabled());
}

// Two files of one size, the second's cached digest damaged by one flipped bit into the first's:
// the window shows no group.
TEST_F(DuplicateRunTest, ADamagedCachedDigestMakesNoGroup) {
  records.cacheBounds.wallClockNs = [] {
    return duplicates::WallClockNs() + duplicates::DigestCache::kRacyMarginNs + 1'000'000'000;
  };
  test::WriteFile(dir / "t/a.bin", "AAAA");
  test::WriteFile(dir / "t/b.bin", "AAAB");
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  for (int run = 0; run < 2; ++run) {
    seams.messages.clear();
    test::SearchAndWait(w);
    ASSERT_TRUE(WaitForSummary(w));
    EXPECT_EQ(seams.MessageTexts(),
              std::vector<std::string>{"查找完成，共找到2项文件。其中发现重复文件：0组。"});
    if (run == 0) {
      // b.bin's entry takes a.bin's digest: the bytes differ from "AAAB"'s in a few bits.
      const std::string cacheFile = dir / ".cache/corvale/digests.sqlite";
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(cacheFile.c_str(), &db), SQLITE_OK);
      const std::string sql =
          "UPDATE digests SET md5 = (SELECT md5 FROM digests WHERE inode = " +
          std::to_string(platform::StatPath(dir / "t/a.bin")->inode) +
          ") WHERE inode = " + std::to_string(platform::StatPath(dir / "t/b.bin")->inode);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_changes(db), 1);
      sqlite3_close(db);
    }
  }
}

// The walk hands candidates to the workers in runs as it lists them; digests that come back
// while it still lists count when it ends. Here the list is filled row by row, as the search
// does, with a pause mid-way until the workers have read the first run's files.
TEST_F(DuplicateRunTest, DigestsThatArriveWhileTheWalkListsCount) {
  constexpr int kPairs = 2500;  // 5,000 candidates: more than one run of them mid-way
  for (int i = 0; i < 2 * kPairs; ++i) {
    const int pair = i / 2;
    std::string content(std::size_t(100 + pair), char('a' + pair % 26));
    if (pair % 3 == 0 && i % 2 == 1) content.back() = '!';  // same size, other bytes
    test::WriteFile(dir / ("t/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin"),
                    content);
  }
  MainWindow w(records, seams);
  DuplicateRun& run = w.Duplicates();
  run.Prepare();
  const auto list = [&](int i) {
    run.Listed(test::AddListedRow(
        records.list, dir / ("t/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin")));
  };
  // Files of every size twice, in order: a run of 4,096 candidates goes out before the end.
  const std::uint64_t looksBefore = duplicates::IdentityLooks();
  for (int i = 0; i < 4200; ++i) list(i);
  QElapsedTimer timer;
  timer.start();
  // Every file read is looked at before and after its read.
  while (duplicates::IdentityLooks() - looksBefore < 2 * 4096 && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_GE(duplicates::IdentityLooks() - looksBefore, 2u * 4096);
  QCoreApplication::processEvents();  // the window takes the digests that are in
  for (int i = 4200; i < 2 * kPairs; ++i) list(i);
  std::string summary;
  run.Start([&](const std::string& s) { summary = s; });
  while (summary.empty() && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const int groups = kPairs - (kPairs + 2) / 3;  // every pair but those whose bytes differ
  EXPECT_EQ(summary, "共找到5000项文件。其中发现重复文件：" + std::to_string(groups) + "组。");
  std::map<std::int32_t, std::set<std::int64_t>> sizesByGroup;
  std::vector<std::string> wrong;  // files in a group without a twin, or twins in none
  for (const auto& row : records.list) {
    const bool twins = (row.byteSize - 100) % 3 != 0;
    if (row.InGroup() != twins) wrong.emplace_back(row.Path());
    if (row.InGroup()) sizesByGroup[row.mark].insert(row.byteSize);
  }
  EXPECT_EQ(wrong.size(), 0u) << (wrong.empty() ? "" : wrong.front());
  EXPECT_EQ(sizesByGroup.size(), std::size_t(groups));
  for (const auto& [mark, sizes] : sizesByGroup) EXPECT_EQ(sizes.size(), 1u) << mark;
}

TEST_F(DuplicateRunTest, ARepeatRunTakesNoSecondLookAtAnyFile) {
  records.cacheBounds.wallClockNs = [] {
    return duplicates::WallClockNs() + duplicates::DigestCache::kRacyMarginNs + 1'000'000'000;
  };
  WriteSampleFiles();
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  std::vector<std::string> summaries;
  std::uint64_t looks = 0;
  for (int run = 0; run < 2; ++run) {
    seams.messages.clear();
    looks = duplicates::IdentityLooks();
    w.Search().Run();
    ASSERT_TRUE(WaitForSummary(w));
    summaries.push_back(seams.MessageTexts().at(0));
  }
  // The cache was asked with the walk's own facts, and every digest came from it: no file was
  // looked at or opened again.
  EXPECT_EQ(duplicates::IdentityLooks() - looks, 0u);
  EXPECT_EQ(summaries[0], summaries[1]);
  EXPECT_EQ(summaries[1], "查找完成，共找到7项文件。其中发现重复文件：2组。");
}

}  // namespace
}  // namespace corvale::app
