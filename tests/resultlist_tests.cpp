/*
 * Tests for the result list's sorting, cell texts, change notifications, path storage and the cell
 * colour table. Helpers build lists of rows named r0, r1, … and read the names back, so each
 * expected order is written as a vector of names. Sorting tests change rows inside an Editor scope
 * and then call SortResultList or SortOrder, checking the result against hand-made orders or
 * against std::stable_sort. The observer test records each notification as a word, so one vector
 * shows the order in which notifications arrive. The colour tests check that each setter returns
 * true only when the table really changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>
#include <random>

#include "resultlist/cell_colours.h"
#include "resultlist/result_list.h"
#include "resultlist/sort.h"
#include "tests/test_support.h"

namespace corvale::resultlist {
namespace {

// A list of rows named r0, r1, … whose facts the caller sets.
ResultList Rows(std::size_t count) {
  ResultList list;
  // test::AddRow gives each path "/d/rN" the name rN, so the names show where each row ended up.
  for (std::size_t i = 0; i < count; ++i) test::AddRow(list, "/d/r" + std::to_string(i));
  return list;
}

std::vector<std::string> Names(const ResultList& list) {
  std::vector<std::string> names;
  for (const auto& row : list) names.emplace_back(row.Name());
  return names;
}

// Only the first byte is set and the rest stays zero from the braces, so that byte alone orders
// two such digests.
Digest DigestOf(std::uint8_t first) {
  Digest d{};
  d[0] = first;
  return d;
}

TEST(Sort, ByColumn) {
  using V = std::vector<std::string>;
  // Each case changes a fresh three-row list, sorts it by one column in one direction and names
  // the rows in their new order.
  struct Case {
    const char* what;
    int column;
    bool ascending;
    void (*set)(ResultList::Editor&);
    V expected;  // row names in the new order
  } cases[] = {
      {"row numbers as numbers",
       kNumberColumn,
       true,
       [](ResultList::Editor& l) {
         // Sorted as numbers, 9 < 10 < 100 gives r1, r0, r2. Sorted as text, "100" would come
         // before "9".
         l[0].number = 10;
         l[1].number = 9;
         l[2].number = 100;
       },
       {"r1", "r0", "r2"}},
      {"byte sizes, not size texts",
       kSizeColumn,
       true,
       [](ResultList::Editor& l) {
         // 300 < 1536 < 2097152, so the order is r0, r2, r1, whatever texts these sizes are shown
         // as.
         l[0].byteSize = 300;
         l[1].byteSize = 2097152;
         l[2].byteSize = 1536;
       },
       {"r0", "r2", "r1"}},
      {"ties ascending keep their order",
       kSizeColumn,
       true,
       [](ResultList::Editor&) {},
       {"r0", "r1", "r2"}},
      {"ties descending are the exact reverse",
       kSizeColumn,
       false,
       [](ResultList::Editor&) {},
       {"r2", "r1", "r0"}},
      {"modification times to the second, as shown",
       kModifiedColumn,
       true,
       [](ResultList::Editor& l) {
         l[0].modifiedNs = 1700000000'900000000;
         // r0 and r1 fall in the same second, 1700000000, so the nanoseconds are ignored and the
         // tie keeps r0 before r1. r2's earlier second puts it first.
         l[1].modifiedNs = 1700000000'100000000;  // the same second: a tie
         l[2].modifiedNs = 1600000000'000000000;
       },
       {"r2", "r0", "r1"}},
      {"creation times descending",
       kCreatedColumn,
       false,
       [](ResultList::Editor& l) {
         l[0].createdSeconds = 1;
         l[1].createdSeconds = 3;
         l[2].createdSeconds = 2;
       },
       {"r1", "r2", "r0"}},
      {"marks as their texts",
       kMarkColumn,
       true,
       [](ResultList::Editor& l) {
         // The marks are compared as their cell texts. kNoMark shows as empty and comes first. The
         // group-10 text then precedes the group-2 text because the byte '1' sorts before '2'.
         l[0].mark = 10;  // 重复文件第10组
         l[1].mark = kNoMark;
         l[2].mark = 2;  // 重复文件第2组 sorts after 第10组 as text
       },
       {"r1", "r0", "r2"}},
      {"digests with the empty one first",
       kDigestColumn,
       true,
       [](ResultList::Editor& l) {
         // r1 has no digest, so its empty text sorts first. r2's digest begins 01 and r0's begins
         // ff.
         l[0].digest = DigestOf(0xff);
         l[0].hasDigest = true;
         l[2].digest = DigestOf(0x01);
         l[2].hasDigest = true;
       },
       {"r1", "r2", "r0"}},
  };
  for (const auto& c : cases) {
    // A new list for every case, so one case's edits never reach the next.
    auto list = Rows(3);
    {
      auto edit = list.Edit();
      // The Editor is dropped at the closing brace, before the sort runs.
      c.set(edit);
    }
    SortResultList(list, c.column, c.ascending);
    EXPECT_EQ(Names(list), c.expected) << c.what;
  }
}

TEST(Sort, IntegerKeysOfAnyRangeInTheOrderOfAStableSort) {
  // Keys a few apart, keys across the whole 64-bit range with the extremes, many ties and negative
  // times: each in the order a stable comparison sort gives.
  std::mt19937_64 random(7);
  // Edge values of the 64-bit range are mixed in with random keys.
  const std::int64_t extremes[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, 2047, 2048, INT64_MAX};
  // The generators give few distinct keys (many ties), a moderate range around zero, and
  // full-range values. The cast of a random 64-bit word also yields negative keys.
  const std::function<std::int64_t()> keyKinds[] = {
      [&] { return std::int64_t(random() % 7); },
      [&] { return std::int64_t(random() % 100000) - 50000; },
      [&] { return random() % 2 ? extremes[random() % 8] : std::int64_t(random()); },
  };
  for (const auto& key : keyKinds) {
    auto list = Rows(3000);
    std::vector<std::int64_t> keys;
    {
      auto edit = list.Edit();
      for (std::size_t i = 0; i < list.Size(); ++i) {
        keys.push_back(key());
        edit[i].createdSeconds = keys.back();
      }
    }
    // Row indices are stable-sorted by key. SortOrder returns the old indices in their new order,
    // so both vectors compare directly.
    std::vector<std::size_t> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(SortOrder(list, kCreatedColumn, true), expected);
  }
}

// Bytes compare as unsigned values: uppercase ASCII comes before lowercase, and the lead byte of
// é's UTF-8 form is above all ASCII, so é comes last.
TEST(Sort, TextsAsUnsignedBytesCaseSensitive) {
  ResultList list;
  for (const char* name : {"b", "B", "é", "a", "Z"}) test::AddRow(list, std::string("/d/") + name);
  SortResultList(list, kNameColumn, true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "Z", "a", "b", "é"}));
  // All paths share "/d/", so a descending path sort is the exact reverse of the name order.
  SortResultList(list, kPathColumn, false);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"é", "b", "a", "Z", "B"}));
}

TEST(Sort, TicksAndFactsTravelWithTheirRows) {
  // AddRow numbers rows 1 to 5. Setting r1's number to 99 moves it to the end, along with its
  // tick, size and path.
  auto list = Rows(5);
  {
    auto edit = list.Edit();
    for (auto& row : edit) row.checked = true;
    edit[1].checked = false;
    edit[1].byteSize = 42;
    edit[1].number = 99;
  }
  SortResultList(list, kNumberColumn, true);
  ASSERT_EQ(list[4].Name(), "r1");
  EXPECT_FALSE(list[4].checked);
  EXPECT_EQ(list[4].byteSize, 42);
  EXPECT_EQ(list[4].Path(), "/d/r1");
  // The count of ticked rows survives the move, because each tick stays with its row.
  EXPECT_EQ(list.CheckedCount(), 4u);
}

TEST(Sort, AReorderPutsEveryRowWhereTheOrderSays) {
  // Random permutations hold cycles of every length, fixed points among them.
  std::mt19937 random(7);
  // order[i] names the old index of the row that lands at place i. That is why the expected names
  // are read as list[from] before the reorder.
  for (const std::size_t count : {2u, 3u, 17u, 1000u}) {
    auto list = Rows(count);
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> expected;
    for (const std::size_t from : order) expected.emplace_back(list[from].Name());
    list.Reorder(order);
    EXPECT_EQ(Names(list), expected) << count << " rows";
  }
}

TEST(Sort, EmptyOneRowAndTheTickColumnStay) {
  ResultList empty;
  SortResultList(empty, kNameColumn, true);
  EXPECT_TRUE(empty.Empty());
  auto list = Rows(2);
  list.Edit()[0].byteSize = 2;
  // The tick column leaves the order alone, even though the byte sizes differ.
  SortResultList(list, kTickColumn, true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"r0", "r1"}));
  // Only columns 1 to 8 sort on a header click. Columns 0 and 9 do not.
  for (int column = 0; column <= 9; ++column) {
    EXPECT_EQ(HeaderSorts(column), column >= 1 && column <= 8) << column;
  }
}

TEST(Cells, TextsFromTheFacts) {
  // The fixed UTC zone makes the time texts the same on every machine.
  test::ScopedTz tz("UTC");
  ResultList list;
  ResultRow& row = test::AddRow(list, "/音乐/预告样片.mp4");
  row.byteSize = 1332;
  row.createdSeconds = 1700000000;
  // 1699920000.5 s is shown as 2023-11-14 00:00:00; the half second is dropped. 1332 bytes / 1024
  // ≈ 1.30 KB.
  row.modifiedNs = 1699920000'500000000;
  row.digest = {0x00, 0x0a, 0xff};
  const struct {
    int column;
    std::int32_t mark;
    bool digest;
    const char* text;
  } cases[] = {
      {kTickColumn, kNoMark, false, ""},
      {kNumberColumn, kNoMark, false, "1"},
      {kNameColumn, kNoMark, false, "预告样片.mp4"},
      {kPathColumn, kNoMark, false, "/音乐/预告样片.mp4"},
      {kSizeColumn, kNoMark, false, "1.30 KB"},
      {kCreatedColumn, kNoMark, false, "2023-11-14 22:13:20"},
      {kModifiedColumn, kNoMark, false, "2023-11-14 00:00:00"},
      {kMarkColumn, kNoMark, false, ""},
      {kMarkColumn, kCandidateMark, false, "加入识别"},
      {kMarkColumn, kNoDuplicateMark, false, "无"},
      {kMarkColumn, 12, false, "重复文件第12组"},
      {kDigestColumn, kNoMark, false, ""},
      {kDigestColumn, kNoMark, true, "000aff00000000000000000000000000"},
  };
  // The same row is reused for every case, with only its mark and digest flag changed.
  for (const auto& c : cases) {
    row.mark = c.mark;
    row.hasDigest = c.digest;
    EXPECT_EQ(CellText(row, c.column), c.text) << c.column << " " << c.text;
  }
  // Numbers follow insertion order from 1, so the second row added is numbered 2.
  EXPECT_EQ(test::AddRow(list, "/x/second").number, 2u);
}

// Writes down what an observer hears, one word per notification.
class Recorder : public ResultListObserver {
 public:
  std::vector<std::string> heard;
  void RowsAppended() override { heard.push_back("appended"); }
  void RowsAboutToMove() override { heard.push_back("moving"); }
  void RowsMoved() override { heard.push_back("moved"); }
  // first to last and firstColumn to lastColumn are inclusive ranges.
  void CellsChanged(std::size_t first, std::size_t last, int firstColumn, int lastColumn) override {
    heard.push_back("cells " + std::to_string(first) + "-" + std::to_string(last) + " " +
                    std::to_string(firstColumn) + "-" + std::to_string(lastColumn));
  }
  void ListReset() override { heard.push_back("reset"); }
};

TEST(Observers, HearEveryChangeAndAppendedRowsInBatches) {
  ResultList list;
  Recorder recorder;
  list.AddObserver(&recorder);
  test::AddRow(list, "/d/b");
  test::AddRow(list, "/d/a");
  EXPECT_TRUE(recorder.heard.empty());  // rows come in batches
  list.PublishAppended();
  list.PublishAppended();  // nothing new: nothing heard
  // Ticking row 1 reports only that cell of column 0. Setting every tick reports column 0 of rows
  // 0 to 1. An Edit scope reports columns 0 to 8 of all rows.
  list.SetChecked(1, true);
  list.SetAllChecked(false);
  { list.Edit()[0].mark = 3; }
  test::AddRow(list, "/d/c");
  // The unpublished row c is announced as "appended" first, then the sort sends "moving" and
  // "moved".
  SortResultList(list, kNameColumn, true);  // publishes the new row before the move
  // PlaceOf maps a row's id to its current index.
  EXPECT_EQ(*list.PlaceOf(list[0].id), 0u);
  // Clear is heard as "reset". Once the observer is removed, the final publish reaches nobody.
  list.Clear();
  list.RemoveObserver(&recorder);
  list.PublishAppended();
  EXPECT_EQ(recorder.heard,
            (std::vector<std::string>{"appended", "cells 1-1 0-0", "cells 0-1 0-0", "cells 0-1 0-8",
                                      "appended", "moving", "moved", "reset"}));
  EXPECT_EQ(Names(list), std::vector<std::string>{});
}

TEST(Cells, PathsStayPutWhileTheListGrows) {
  ResultList list;
  const ResultRow& first = test::AddRow(list, "/a/first.txt");
  // The first row's path pointer is the same after 20000 longer rows are added, so adding rows
  // never moves the stored path texts.
  const char* text = first.path;
  for (int i = 0; i < 20000; ++i) test::AddRow(list, "/a/" + std::string(100, 'x'));
  EXPECT_EQ(list[0].path, text);
  EXPECT_EQ(list[0].Path(), "/a/first.txt");
  EXPECT_EQ(list[list.Size() - 1].Name(), std::string(100, 'x'));
  list.Clear();
  EXPECT_TRUE(list.Empty());
  // After Clear, rows can be added again from an empty list.
  EXPECT_EQ(test::AddRow(list, "/b/c").Path(), "/b/c");
}

TEST(CellColours, EntryRules) {
  CellColourTable table;
  // Each setter returns true only if the table changed. Clearing an empty table changes nothing.
  EXPECT_FALSE(table.ClearCellColours());  // nothing set yet: nothing to do
  EXPECT_TRUE(table.SetCellColour(1, 2, kRed));
  EXPECT_FALSE(table.SetCellColour(1, 2, kRed));  // same colours: no change
  EXPECT_TRUE(table.SetCellColour(1, 2, 0x00FF00, 0x000000));
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(table.Find(1, 2)->text, 0x00FF00u);
  EXPECT_EQ(table.Find(1, 2)->background, 0x000000u);
  EXPECT_FALSE(table.Find(2, 1));
  // Setting a cell to the list's own colours removes its entry rather than storing it.
  EXPECT_TRUE(table.SetCellColour(1, 2, kListTextColour));  // the list's own colours remove it
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_FALSE(table.SetCellColour(3, 3, kListTextColour, kListBackground));  // never added
  EXPECT_EQ(table.Size(), 0u);
  table.SetCellColour(0, 1, kRed);
  EXPECT_TRUE(table.ClearCellColours());
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_FALSE(table.ClearCellColours());
  // Cells set out of order are all found again, each with its own colour.
  const std::vector<std::pair<int, int>> cells{{5, 1}, {2, 3}, {2, 1}, {9, 0}, {5, 0}, {0, 7}};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_TRUE(table.SetCellColour(cells[i].first, cells[i].second, std::uint32_t(i + 1)));
  }
  EXPECT_EQ(table.Size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto found = table.Find(cells[i].first, cells[i].second);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->text, i + 1);
  }
  EXPECT_FALSE(table.Find(2, 2));
}

}  // namespace
}  // namespace corvale::resultlist
