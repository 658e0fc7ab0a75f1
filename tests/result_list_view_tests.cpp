#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <QAbstractItemModelTester>

#include "app/main_window.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// A click on a column header, as the header reports it.
void ClickHeader(MainWindow& w, int column) {
  emit w.超级列表框1->horizontalHeader()->sectionClicked(column);
}

class HeaderClickTest : public ::testing::Test {
 protected:
  void Add(const char* name, std::int64_t size, std::int32_t mark = resultlist::kNoMark) {
    auto& row = test::AddRow(records.list, std::string("/d/") + name);
    row.byteSize = size;
    row.mark = mark;
    row.checked = true;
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
};

TEST_F(HeaderClickTest, DirectionAlternatesAcrossColumns) {
  Add("b", 300);
  Add("a", 1536);
  Add("c", 2097152);
  MainWindow w(records, seams);
  QAbstractItemModelTester tester(&w.Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ClickHeader(w, 2);  // 名称, ascending
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  ClickHeader(w, 4);  // 大小, descending: the state is shared by all columns
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b"}));
  ClickHeader(w, 0);  // the tick column sorts nothing and keeps the state
  ClickHeader(w, 4);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(HeaderClickTest, ATickFollowsItsFileAndTheSelectionToo) {
  Add("b", 1);
  Add("a", 2);
  records.list.SetChecked(0, false);  // "b" unticked
  MainWindow w(records, seams);
  w.超级列表框1->selectRow(0);
  ClickHeader(w, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(records.list[0].checked);
  EXPECT_FALSE(records.list[1].checked);
  EXPECT_EQ(w.Model().index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const auto selected = w.超级列表框1->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.front().row(), 1);
}

TEST_F(HeaderClickTest, OnlyGroupMembersTurnRedAndASearchClearsTheColours) {
  Add("g1", 1, 1);
  Add("none", 2, resultlist::kNoDuplicateMark);
  Add("empty", 3, resultlist::kNoMark);
  Add("cand", 4, resultlist::kCandidateMark);
  Add("g2", 5, 12);
  records.filter.showDuplicates = true;
  MainWindow w(records, seams);
  ClickHeader(w, 1);
  const auto red = QColor(255, 0, 0);
  for (int r = 0; r < 5; ++r) {
    const bool member = records.list[std::size_t(r)].InGroup();
    for (int c = 1; c <= 7; ++c) {
      const QVariant colour = w.Model().index(r, c).data(Qt::ForegroundRole);
      EXPECT_EQ(colour.isValid() && colour.value<QColor>() == red, member) << r << "," << c;
      // The list's own background shows through, light theme or dark.
      EXPECT_FALSE(w.Model().index(r, c).data(Qt::BackgroundRole).isValid()) << r << "," << c;
    }
    EXPECT_FALSE(w.Model().index(r, 8).data(Qt::ForegroundRole).isValid());
  }
  records.filter.showDuplicates = false;
  ClickHeader(w, 1);
  EXPECT_EQ(records.colours.Size(), 0u);

  records.filter.showDuplicates = true;
  ClickHeader(w, 1);
  ASSERT_GT(records.colours.Size(), 0u);
  records.filter.suffixText = "mp3";
  w.编辑框1->setText(QString::fromStdString(dir.Path()));
  test::SearchAndWait(w);
  EXPECT_EQ(records.colours.Size(), 0u);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A search publishes its rows in batches while the user looks at the list: the rows in sight are
// painted, and every appended row can be scrolled to.
TEST_F(HeaderClickTest, RowsStreamingInShowAndCanBeScrolledTo) {
  MainWindow w(records, seams);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTableView& table = *w.超级列表框1;
  PaintCounter viewport(table.viewport());
  // The layout waits for a zero-time timer, the paint it asks for for the next round.
  const auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  const auto publish = [&](int rows) {
    for (int i = 0; i < rows; ++i) Add(("f" + std::to_string(records.list.Size())).c_str(), 1);
    records.list.PublishAppended();
    viewport.paints = 0;
    settle();
  };
  const auto lastRowInSight = [&] {
    return table.indexAt(QPoint(5, table.viewport()->height() - 2)).row();
  };

  publish(3);  // into an empty view: they show
  EXPECT_GT(viewport.paints, 0);
  EXPECT_EQ(lastRowInSight(), -1);  // room to spare below them
  publish(200);                     // the first of them show below the three
  EXPECT_GT(viewport.paints, 0);
  const int inSight = lastRowInSight();
  ASSERT_GT(inSight, 3);
  ASSERT_LT(inSight, 100);

  publish(500);  // all below the view: nothing in sight changes, the scroll bar reaches them
  EXPECT_EQ(viewport.paints, 0);
  EXPECT_EQ(lastRowInSight(), inSight);
  table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
  settle();
  EXPECT_EQ(lastRowInSight(), 702);

  publish(10);  // scrolled to the end: still below, and reached
  table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
  settle();
  EXPECT_EQ(lastRowInSight(), 712);

  // Rows appended out of sight and, before the view is laid out, a sort: the rows in sight are
  // painted again.
  table.scrollToTop();
  settle();
  Add("a", 1);
  records.list.PublishAppended();
  viewport.paints = 0;
  ClickHeader(w, 2);
  settle();
  EXPECT_GT(viewport.paints, 0);
}

}  // namespace
}  // namespace corvale::app
