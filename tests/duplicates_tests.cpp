#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "duplicates/digest_cache.h"
#include "duplicates/digest_inbox.h"
#include "duplicates/digest_job.h"
#include "duplicates/digest_pool.h"
#include "duplicates/grouping.h"
#include "duplicates/md5_digest.h"
#include "duplicates/md5_lanes.h"
#include "duplicates/size_table.h"
#include "platform/file_system.h"
#include "platform/file_system_kind.h"
#include "resultlist/sort.h"
#include "tests/test_support.h"

namespace corvale::duplicates {
namespace {

using resultlist::ResultList;

TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Text(c.input), c.digest) << c.input;
  Md5Digest digest;
  digest.Begin();
  EXPECT_EQ(digest.Text(), "");
  digest.Add("ab", 2);
  digest.Add("", 0);
  digest.Add("c", 1);
  digest.Finish();
  EXPECT_EQ(digest.Text(), "900150983cd24fb0d6963f7d28e17f72");
}

// Messages of every length around the block and padding edges, in lanes that start, pause and
// end at different blocks, against OpenSSL's MD5, with each kind of vector step this core runs.
TEST(Md5Lanes, EveryLaneGivesOpenSslsDigestWhateverTheOthersDo) {
  std::mt19937 random(12);
  const auto message = [&] {
    static const std::size_t edges[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128};
    const std::size_t length = random() % 3 == 0 ? random() % 5000 : edges[random() % 11];
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = char(random());
    return bytes;
  };
  ASSERT_FALSE(Md5Lanes::Widths().empty());
  EXPECT_EQ(Md5Lanes::Widths().back(), 4);
  for (int width : Md5Lanes::Widths()) {
    Md5Lanes lanes(width);
    std::string messages[Md5Lanes::kLanes];
    std::size_t done[Md5Lanes::kLanes] = {};
    int checked = 0;
    for (auto& m : messages) m = message();
    while (checked < 3000) {
      // Up to `most` lanes with a whole block left take part in this step, the others sit it
      // out: steps of one busy lane to sixteen, through vector steps and lane-by-lane ones.
      Md5Lanes::LaneData data{};
      std::size_t blocks = SIZE_MAX;
      const int most = 1 + int(random() % Md5Lanes::kLanes);
      for (int lane = 0, busy = 0; lane < Md5Lanes::kLanes && busy < most; ++lane) {
        const std::size_t whole = (messages[lane].size() - done[lane]) / 64;
        if (whole == 0 || random() % 4 == 0) continue;
        ++busy;
        data[lane] = reinterpret_cast<const unsigned char*>(messages[lane].data()) + done[lane];
        blocks = std::min(blocks, whole);
      }
      if (blocks != SIZE_MAX) {
        blocks = 1 + random() % blocks;
        lanes.AddBlocks(data, blocks);
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane)
          done[lane] += data[lane] ? 64 * blocks : 0;
      }
      for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
        const std::size_t left = messages[lane].size() - done[lane];
        if (left >= 64) continue;
        const auto* tail =
            reinterpret_cast<const unsigned char*>(messages[lane].data()) + done[lane];
        ASSERT_EQ(resultlist::DigestText(lanes.Finish(lane, tail, left)), Md5Text(messages[lane]))
            << "width " << width << ", length " << messages[lane].size();
        ++checked;
        messages[lane] = message();
        done[lane] = 0;
      }
    }
  }
}

// A job for the file at path as it is now.
DigestJob JobFor(const std::string& path) {
  DigestJob job;
  job.path = JobPath(path);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    job.expectedSize = st.st_size;
    job.device = st.st_dev;
    job.inode = st.st_ino;
  }
  return job;
}

std::string DigestOfFile(const std::string& path) {
  std::atomic<bool> cancelled{false};
  const auto digest = ComputeDigest(JobFor(path), cancelled);
  return digest ? resultlist::DigestText(*digest) : "";
}

TEST(DigestJob, BufferBoundaries) {
  test::TempDir dir;
  for (std::size_t size : {std::size_t(0), std::size_t(63), std::size_t(64), kDigestLaneBytes,
                           kDigestLaneBytes + 1, 3 * kDigestLaneBytes + 100}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = char(i * 7 % 251);
    const std::string path = dir / ("f" + std::to_string(size));
    test::WriteFile(path, content);
    EXPECT_EQ(DigestOfFile(path), Md5Text(content)) << size;
  }
}

TEST(DigestJob, OnlyTheListedFileWholeGetsADigest) {
  test::TempDir dir;
  std::atomic<bool> cancelled{false};
  EXPECT_EQ(DigestOfFile(dir / "missing"), "");
  EXPECT_EQ(DigestOfFile(dir.Path()), "");  // a folder

  test::WriteFile(dir / "grows", "12345");
  const auto grows = JobFor(dir / "grows");
  test::WriteFile(dir / "grows", "1234567890");  // changed after it was listed
  EXPECT_FALSE(ComputeDigest(grows, cancelled));

  test::WriteFile(dir / "shrinks", "1234567890");
  const auto shrinks = JobFor(dir / "shrinks");
  ASSERT_EQ(truncate((dir / "shrinks").c_str(), 3), 0);
  EXPECT_FALSE(ComputeDigest(shrinks, cancelled));

  test::WriteFile(dir / "replaced", "abc");
  const auto replaced = JobFor(dir / "replaced");
  test::WriteFile(dir / "other", "xyz");  // same size, another file
  ASSERT_EQ(rename((dir / "other").c_str(), (dir / "replaced").c_str()), 0);
  EXPECT_FALSE(ComputeDigest(replaced, cancelled));

  test::WriteFile(dir / "ok", "abc");
  const auto job = JobFor(dir / "ok");
  EXPECT_TRUE(ComputeDigest(job, cancelled));
  cancelled = true;
  EXPECT_FALSE(ComputeDigest(job, cancelled));
}

// Jobs handed out one at a time, as a pool worker takes them.
NextJob HandOut(std::vector<DigestJob>& jobs) {
  return [&jobs, at = std::size_t(0)]() mutable -> std::optional<DigestJob> {
    if (at == jobs.size()) return std::nullopt;
    return std::move(jobs[at++]);
  };
}

// Makes the job report under slot into reported: its digest's text, "" for none. A second report
// of one slot fails the test. The lanes run on the calling thread, so nothing needs a lock.
constexpr const char* kUnreported = "(not reported)";
void ReportInto(DigestJob& job, std::size_t slot, std::vector<std::string>& reported) {
  job.slot = slot;
  job.done = [&reported](std::size_t s, const std::optional<resultlist::Digest>& digest) {
    EXPECT_EQ(reported.at(s), kUnreported) << "slot " << s << " reported twice";
    reported.at(s) = digest ? resultlist::DigestText(*digest) : "";
  };
}

// Descriptors this process holds open.
long OpenDescriptors() {
  return long(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Many files at once in the lanes, of sizes around the lanes' blocks and buffers, with failures
// among them: each job reports once, with its own file's digest or with nothing.
TEST(DigestJob, LanesReportEveryJobOnceWithItsOwnDigest) {
  test::TempDir dir;
  std::mt19937 random(5);
  std::vector<DigestJob> jobs;
  std::vector<std::string> expected, reported(120, kUnreported);
  for (std::size_t i = 0; i < reported.size(); ++i) {
    const std::size_t sizes[] = {0, 1, 64, 100, kDigestLaneBytes, 2 * kDigestLaneBytes + 7};
    const std::size_t size = i % 3 == 0 ? random() % 200000 : sizes[random() % 6];
    std::string content(size, '\0');
    for (char& byte : content) byte = char(random());
    const std::string path = dir / ("f" + std::to_string(i));
    test::WriteFile(path, content);
    DigestJob job = JobFor(path);
    expected.push_back(Md5Text(content));
    if (i % 10 == 3) {  // replaced by a longer file since it was listed
      test::WriteFile(path, content + "x");
      expected.back() = "";
    }
    if (i % 10 == 7) {  // gone
      unlink(path.c_str());
      expected.back() = "";
    }
    ReportInto(job, i, reported);
    jobs.push_back(std::move(job));
  }
  std::atomic<bool> cancelled{false};
  RunDigestJobs(HandOut(jobs), cancelled);
  EXPECT_EQ(reported, expected);
}

// Files whose bytes are not in memory (written, synced and dropped from the page cache, where the
// file system allows it) are asked for ahead and waited for: every one still gets its own digest.
TEST(DigestJob, FilesReadFromDiskGetTheirOwnDigests) {
  test::TempDir dir;
  std::vector<DigestJob> jobs;
  std::vector<std::string> expected(48), reported(48, kUnreported);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string content(i % 3 == 0 ? 3 * kDigestLaneBytes + 7 : 100 + 997 * i, '\0');
    for (std::size_t b = 0; b < content.size(); ++b) content[b] = char((b * 31 + i) % 251);
    const std::string path = dir / std::to_string(i);
    test::WriteFile(path, content);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    expected[i] = Md5Text(content);
    jobs.push_back(JobFor(path));
    ReportInto(jobs.back(), i, reported);
  }
  std::atomic<bool> cancelled{false};
  RunDigestJobsInLanes(16, HandOut(jobs), cancelled);
  EXPECT_EQ(reported, expected);
}

// With few descriptors left, files wait for a lane's descriptor instead of failing as unreadable,
// and the workers together keep at most half of the process's descriptors.
TEST(DigestJob, FilesWaitForADescriptorInsteadOfFailing) {
  test::TempDir dir;
  std::vector<DigestJob> jobs;
  std::vector<std::string> expected(40), reported(40, kUnreported);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = std::string(100 + i, char('a' + i % 26));
    test::WriteFile(dir / std::to_string(i), expected[i]);
    expected[i] = Md5Text(expected[i]);
    jobs.push_back(JobFor(dir / std::to_string(i)));
    ReportInto(jobs.back(), i, reported);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = rlim_t(OpenDescriptors()) + 3;  // room for three files at once
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::atomic<bool> cancelled{false};
  RunDigestJobsInLanes(16, HandOut(jobs), cancelled);
  const int lanes = LanesPerWorker();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(reported, expected);
  EXPECT_GE(lanes, 1);
  EXPECT_TRUE(lanes == 1 || rlim_t(lanes) * std::max(1u, std::thread::hardware_concurrency()) <=
                                tight.rlim_cur / 2);
}

TEST(DigestJob, ReportsEvenAFailureButNotACancel) {
  test::TempDir dir;
  std::atomic<bool> cancelled{false};
  auto job = JobFor(dir / "missing");
  job.slot = 7;
  std::size_t reported = 0;
  std::optional<resultlist::Digest> digest{resultlist::Digest{}};
  job.done = [&](std::size_t slot, const std::optional<resultlist::Digest>& d) {
    reported = slot;
    digest = d;
  };
  std::vector<DigestJob> jobs = {job};
  RunDigestJobs(HandOut(jobs), cancelled);
  EXPECT_EQ(reported, 7u);
  EXPECT_FALSE(digest);
  // Cancelled while the lanes are full: nothing more is reported and no file stays open.
  test::WriteFile(dir / "big", std::string(4 * kDigestLaneBytes, 'b'));
  const long before = OpenDescriptors();
  jobs.clear();
  int reports = 0;
  for (int i = 0; i < 40; ++i) {
    jobs.push_back(JobFor(dir / "big"));
    jobs.back().done = [&](std::size_t, const std::optional<resultlist::Digest>&) {
      ++reports;
      cancelled = true;
    };
  }
  RunDigestJobs(HandOut(jobs), cancelled);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(OpenDescriptors(), before);
}

// A work function that runs each job it takes by itself, in the order taken.
DigestPool::WorkFunction EachJob(std::function<void(DigestJob&, const std::atomic<bool>&)> run) {
  return [run](const NextJob& next, const std::atomic<bool>& cancelled) {
    while (auto job = next()) run(*job, cancelled);
  };
}

TEST(DigestPool, RunsJobsInSubmissionOrder) {
  DigestPool pool;
  DigestJob early;
  EXPECT_FALSE(pool.Submit(std::move(early)));  // not started
  std::mutex mutex;
  std::vector<std::size_t> order;
  std::promise<void> allDone;
  const auto function = [&](DigestJob& job, const std::atomic<bool>&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(job.slot == 0 ? 30 : 0));
    std::lock_guard lock(mutex);
    order.push_back(job.slot);
    if (order.size() == 20) allDone.set_value();
  };
  EXPECT_TRUE(pool.Start(EachJob(function), 1));
  EXPECT_EQ(pool.State(), 1);
  EXPECT_FALSE(pool.Start(EachJob(function), 1));  // a second start fails
  for (int i = 0; i < 20; ++i) {
    DigestJob job;
    job.slot = std::size_t(i);
    EXPECT_TRUE(pool.Submit(std::move(job)));
  }
  ASSERT_EQ(allDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<std::size_t> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, expected);
}

TEST(DigestPool, CancelDropsQueuedJobsAndWaitsForTheRunningOne) {
  DigestPool pool;
  std::atomic<int> ran{0};
  std::promise<void> started;
  pool.Start(EachJob([&](DigestJob&, const std::atomic<bool>& cancelled) {
               if (ran++ == 0) started.set_value();
               while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }),
             1);
  for (int i = 0; i < 5; ++i) pool.Submit(DigestJob{});
  started.get_future().wait();
  EXPECT_FALSE(pool.Idle());
  pool.CancelAndWait();
  EXPECT_TRUE(pool.Idle());
  EXPECT_EQ(ran, 1);
  pool.Submit(DigestJob{});  // still running afterwards
  for (int i = 0; i < 1000 && ran < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran, 2);
}

TEST(DigestPool, WorkersYieldToTheThreadThatStartedThem) {
  const int starter = getpriority(PRIO_PROCESS, 0);
  DigestPool pool;
  std::promise<int> workerNice;
  pool.Start(EachJob([&](DigestJob&, const std::atomic<bool>&) {
               workerNice.set_value(getpriority(PRIO_PROCESS, 0));
             }),
             1);
  pool.Submit(DigestJob{});
  auto future = workerNice.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::min(starter + 8, 19));
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), starter);  // the window's thread keeps its own
}

TEST(DigestInbox, WakesOncePerBatch) {
  DigestInbox inbox;
  EXPECT_TRUE(inbox.Post({1, 0, std::nullopt}));
  EXPECT_FALSE(inbox.Post({1, 1, resultlist::Digest{}}));
  const auto batch = inbox.Take();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1].slot, 1u);
  EXPECT_TRUE(inbox.Take().empty());
  EXPECT_TRUE(inbox.Post({1, 2, std::nullopt}));  // the next batch wakes again
}

TEST(SizeTable, KeepsTheFirstNumberOfEachSizeThroughGrowth) {
  // Sizes that differ only in high bits, or by the table's own size, share low bits; negative
  // and zero sizes are sizes too.
  SizeTable table;
  std::vector<std::int64_t> sizes = {0, -1, 1, std::int64_t(1) << 40, (std::int64_t(1) << 40) + 1};
  for (std::int64_t i = 0; i < 5000; ++i) sizes.push_back(i * 1024 + 7);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const auto [value, inserted] = table.FindOrInsert(sizes[k], std::uint32_t(k));
    EXPECT_EQ(value, k);
    EXPECT_TRUE(inserted) << sizes[k];
  }
  EXPECT_EQ(table.Size(), sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const auto [value, inserted] = table.FindOrInsert(sizes[k], 99);
    EXPECT_EQ(value, k);
    EXPECT_FALSE(inserted) << sizes[k];
    value = std::uint32_t(k + 1);  // kept through the growth that the next sizes cause
  }
  for (std::int64_t i = 0; i < 5000; ++i) table.FindOrInsert(-2 - i, 0);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    EXPECT_EQ(table.FindOrInsert(sizes[k], 99).first, k + 1) << sizes[k];
  }
}

struct Row {
  std::int64_t size;
  char digest;  // the digest's first byte; 0 for a file without digest
  int inode;
};

// A list sorted by size, as the run has it before marking.
ResultList ListOf(const std::vector<Row>& rows) {
  ResultList list;
  for (const auto& r : rows) {
    auto& row = test::AddRow(list, "/f" + std::to_string(r.inode));
    row.byteSize = r.size;
    row.device = 1;
    row.inode = ino_t(r.inode);
  }
  return list;
}

// The digests of the candidates, in candidate order.
std::vector<std::optional<resultlist::Digest>> DigestsOf(const std::vector<Candidate>& candidates,
                                                         const std::vector<Row>& rows) {
  std::vector<std::optional<resultlist::Digest>> digests;
  for (const Candidate& c : candidates) {
    if (rows[c.row].digest == 0) {
      digests.emplace_back();
    } else {
      resultlist::Digest d{};
      d[0] = std::uint8_t(rows[c.row].digest);
      digests.emplace_back(d);
    }
  }
  return digests;
}

std::vector<std::string> Marks(const ResultList& list) {
  std::vector<std::string> marks;
  for (const auto& row : list) marks.push_back(resultlist::MarkText(row.mark));
  return marks;
}

TEST(Grouping, MarksGroupsFromTheTop) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::size_t candidates;
    V marks;  // after grouping, top to bottom
    std::size_t groups;
  } cases[] = {
      {"A A B C C sorted descending as C C B A A",
       {{5, 'A', 1}, {5, 'A', 2}, {5, 'B', 3}, {5, 'C', 4}, {5, 'C', 5}},
       5,
       {"重复文件第1组", "重复文件第1组", "无", "重复文件第2组", "重复文件第2组"},
       2},
      {"B A A: the single one first",
       {{5, 'A', 1}, {5, 'A', 2}, {5, 'B', 3}},
       3,
       {"无", "重复文件第1组", "重复文件第1组"},
       1},
      {"equal size, different content", {{5, 'A', 1}, {5, 'B', 2}}, 2, {"无", "无"}, 0},
      {"three equal plus another size",
       {{1, 0, 9}, {5, 'A', 1}, {5, 'A', 2}, {5, 'A', 3}},
       3,
       {"重复文件第1组", "重复文件第1组", "重复文件第1组", "无"},
       1},
      {"an unreadable candidate ends without digest",
       {{5, 'A', 1}, {5, 0, 2}, {5, 'A', 3}},
       3,
       {"重复文件第1组", "重复文件第1组", "无"},
       1},
      {"a lone readable candidate", {{5, 'A', 1}, {5, 0, 2}}, 2, {"无", "无"}, 0},
      {"no candidates", {{1, 0, 1}, {2, 0, 2}}, 0, {"无", "无"}, 0},
  };
  for (const auto& c : cases) {
    auto list = ListOf(c.rows);
    const auto candidates = MarkCandidates(list);
    EXPECT_EQ(candidates.size(), c.candidates) << c.what;
    const auto result = GroupDuplicates(list, candidates, DigestsOf(candidates, c.rows));
    EXPECT_EQ(Marks(list), c.marks) << c.what;
    EXPECT_EQ(result.groups, c.groups) << c.what;
    EXPECT_EQ(result.files, c.rows.size()) << c.what;
    for (std::size_t r = 0; r < list.Size(); ++r) {
      EXPECT_EQ(list[r].number, r + 1);
      if (list[r].InGroup()) {
        EXPECT_TRUE(list[r].hasDigest) << c.what;
      }
    }
  }
}

TEST(Grouping, EqualDigestsKeepTheReverseOfTheirOrder) {
  // Descending is the exact reverse of a stable ascending sort, ties and digest-less rows alike.
  auto list = ListOf({{5, 'A', 1}, {5, 'A', 2}, {5, 0, 3}, {7, 0, 4}, {9, 0, 5}});
  const auto candidates = MarkCandidates(list);
  GroupDuplicates(list, candidates, DigestsOf(candidates, {{5, 'A', 1}, {5, 'A', 2}, {5, 0, 3}}));
  std::vector<std::string> paths;
  for (const auto& row : list) paths.emplace_back(row.Path());
  EXPECT_EQ(paths, (std::vector<std::string>{"/f2", "/f1", "/f5", "/f4", "/f3"}));
}

TEST(Grouping, AListInAnyOrderGroupsAsItWouldSortedBySize) {
  // Out of size order, with ties, a second name of inode 1 and a candidate without digest: marking
  // and grouping through the byte-size order must end exactly as after sorting the list by size.
  const std::vector<Row> rows = {{7, 'B', 1}, {5, 'A', 2}, {9, 0, 3},   {5, 'A', 4}, {7, 'B', 5},
                                 {5, 0, 6},   {7, 'B', 1}, {5, 'C', 7}, {5, 'A', 8}};
  const auto digestsOf = [&](const ResultList& list, const std::vector<Candidate>& candidates) {
    std::vector<std::optional<resultlist::Digest>> digests;
    for (const Candidate& c : candidates) {
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return ino_t(r.inode) == list[c.row].inode;
      });
      resultlist::Digest d{};
      d[0] = std::uint8_t(row->digest);
      digests.push_back(row->digest ? std::optional(d) : std::nullopt);
    }
    return digests;
  };
  const auto shown = [](const ResultList& list) {
    std::vector<std::string> lines;
    for (const auto& row : list) {
      lines.push_back(std::to_string(row.number) + " " + std::string(row.Path()) + " " +
                      resultlist::MarkText(row.mark));
    }
    return lines;
  };
  auto sorted = ListOf(rows);
  resultlist::SortResultList(sorted, resultlist::kSizeColumn, true);
  const auto sortedCandidates = MarkCandidates(sorted);
  const auto expected =
      GroupDuplicates(sorted, sortedCandidates, digestsOf(sorted, sortedCandidates));

  auto listed = ListOf(rows);
  const auto bySize = resultlist::SortOrder(listed, resultlist::kSizeColumn, true);
  const auto candidates = MarkCandidates(listed, bySize);
  const auto result = GroupDuplicates(listed, candidates, digestsOf(listed, candidates), bySize);
  EXPECT_EQ(shown(listed), shown(sorted));
  EXPECT_EQ(result.groups, expected.groups);
  EXPECT_EQ(result.groups, 2u);
}

TEST(Grouping, TwoNamesOfOneFileAreOneCandidate) {
  // Rows 1 and 2 are one physical file (a hard or symbolic link); row 3 is a real copy.
  auto list = ListOf({{5, 0, 1}, {5, 0, 1}, {5, 0, 3}});
  EXPECT_EQ(MarkCandidates(list).size(), 2u);
  EXPECT_EQ(Marks(list), (std::vector<std::string>{"加入识别", "无", "加入识别"}));
  auto alone = ListOf({{5, 0, 1}, {5, 0, 1}});
  EXPECT_TRUE(MarkCandidates(alone).empty());
  EXPECT_EQ(Marks(alone), (std::vector<std::string>{"无", "无"}));
}

TEST(Grouping, EdgeLists) {
  ResultList empty;
  EXPECT_TRUE(MarkCandidates(empty).empty());
  EXPECT_EQ(GroupDuplicates(empty, {}, {}).groups, 0u);
  auto one = ListOf({{5, 0, 1}});
  EXPECT_TRUE(MarkCandidates(one).empty());
  EXPECT_EQ(Marks(one), std::vector<std::string>{""});  // a one-row list keeps its empty mark
}

TEST(Grouping, ReadingOrderBigFilesFirstThenByInode) {
  auto list = ListOf({{10, 0, 30}, {10, 0, 10}, {40 << 20, 0, 20}, {64 << 20, 0, 5}});
  std::vector<Candidate> candidates;
  for (std::size_t r = 0; r < list.Size(); ++r) candidates.push_back({r, list[r].id});
  EXPECT_EQ(ReadingOrder(list, candidates), (std::vector<std::size_t>{3, 2, 1, 0}));
}

// A clock a minute and more ahead: the files a test has just written count as settled, so their
// digests are kept.
std::int64_t SettledClockNs() { return WallClockNs() + DigestCache::kRacyMarginNs + 1'000'000'000; }
const CacheBounds kSettled{.wallClockNs = SettledClockNs};

platform::FileSystemKind KindOfFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto kind = platform::KindOfFileSystem(fd);
  close(fd);
  return kind;
}

// Digests a file through the cache; reads says how many bytes were read for it.
std::string CachedDigest(DigestCache& cache, const std::string& path, std::uint64_t& reads) {
  std::atomic<bool> cancelled{false};
  std::atomic<std::uint64_t> bytesRead{0};
  DigestJob job = JobFor(path);
  job.cache = &cache;
  job.bytesRead = &bytesRead;
  const auto digest = ComputeDigest(job, cancelled);
  reads = bytesRead;
  return digest ? resultlist::DigestText(*digest) : "";
}

// Waits past the kernel's coarse clock, so that a rewrite gets another change time.
void NextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(DigestCache, AHitOnlyForTheVeryFileUnchanged) {
  test::TempDir dir;
  const std::string file = dir / "f.bin", cacheFile = dir / "cache/digests.sqlite";
  const struct {
    const char* what;
    std::function<void()> change;
    bool hit;
  } cases[] = {
      {"unchanged", [] {}, true},
      {"rewritten with the same size and touch -r",
       [&] {
         const auto old = platform::StatPath(file);
         NextTick();
         test::WriteFile(file, "BBBB");
         const timespec times[2] = {old->modified, old->modified};
         utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       false},
      {"a new file at the same path",
       [&] {
         NextTick();
         test::WriteFile(file + ".new", "CCCC");
         std::rename((file + ".new").c_str(), file.c_str());
       },
       false},
      {"grown and shrunk back",
       [&] {
         NextTick();
         test::WriteFile(file, "DDDDDDDD");
         truncate(file.c_str(), 4);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(file, "AAAA");
    std::uint64_t reads = 0;
    {
      DigestCache cache(cacheFile, kSettled);
      ASSERT_TRUE(cache.Usable());
      CachedDigest(cache, file, reads);  // the first run reads and keeps the digest
      EXPECT_EQ(reads, 4u);
    }
    c.change();
    DigestCache cache(cacheFile, kSettled);  // a later run, a new program
    const std::string digest = CachedDigest(cache, file, reads);
    EXPECT_EQ(reads, c.hit ? 0u : 4u);
    EXPECT_EQ(digest, Md5Text(test::ReadWholeFile(file)));  // never a stale digest
  }
  struct stat st {};
  ASSERT_EQ(stat(cacheFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DigestCache, AHitOpensNothing) {
  test::TempDir dir;
  const std::string file = dir / "f.bin", cacheFile = dir / "cache/digests.sqlite";
  test::WriteFile(file, "AAAA");
  std::uint64_t reads = 0;
  {
    DigestCache cache(cacheFile, kSettled);
    CachedDigest(cache, file, reads);
  }
  DigestCache cache(cacheFile, kSettled);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
  const auto opened = [&] {
    alignas(inotify_event) char events[4096];
    return read(watch, events, sizeof events) > 0;
  };
  EXPECT_EQ(CachedDigest(cache, file, reads), Md5Text("AAAA"));
  EXPECT_FALSE(opened());
  close(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(opened());  // the watch sees an open
  close(watch);
}

TEST(DigestCache, AFileThisUserCannotReadIsNoHit) {
  // A digest cached while the file was readable, before a group membership went for instance,
  // which changes nothing about the file: a run without the cache could not read it.
  if (geteuid() != 0) GTEST_SKIP() << "a file this user cannot read needs root to make";
  test::TempDir dir;
  const std::string file = dir / "secret.bin";
  test::WriteFile(file, "secret");
  chmod(file.c_str(), 0600);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const auto identity = IdentityOf(fd);
  close(fd);
  ASSERT_TRUE(identity);
  chmod(dir.Path().c_str(), 0755);
  test::MakeDirs(dir / "cache");
  ASSERT_EQ(chown((dir / "cache").c_str(), 65534, 65534), 0);
  chmod((dir / "cache").c_str(), 0700);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    {
      DigestCache cache(dir / "cache/digests.sqlite", kSettled);
      FileIdentity admitted = *identity;
      cache.Admit(admitted, -1, file.c_str());
      cache.Store(admitted, resultlist::Digest{1, 2, 3}, cache.NowNs());
    }
    DigestCache cache(dir / "cache/digests.sqlite", kSettled);
    std::uint64_t reads = 0;
    const bool right = cache.MayHit() && CachedDigest(cache, file, reads).empty();
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DigestCache, ABrokenOrUnwritableCacheChangesNoResult) {
  test::TempDir dir;
  test::WriteFile(dir / "f.bin", "content");
  const std::string expected = Md5Text("content");
  std::uint64_t reads = 0;
  // A corrupt database is set aside and begun afresh.
  test::WriteFile(dir / "corrupt/digests.sqlite", std::string(8192, 'x'));
  chmod((dir / "corrupt").c_str(), 0700);  // the user's alone, whatever the umask
  {
    DigestCache cache(dir / "corrupt/digests.sqlite", kSettled);
    EXPECT_TRUE(cache.Usable());
    EXPECT_EQ(CachedDigest(cache, dir / "f.bin", reads), expected);
  }
  EXPECT_EQ(test::ReadWholeFile(dir / "corrupt/digests.sqlite.corrupt"), std::string(8192, 'x'));
  DigestCache again(dir / "corrupt/digests.sqlite", kSettled);
  EXPECT_EQ(CachedDigest(again, dir / "f.bin", reads), expected);
  EXPECT_EQ(reads, 0u);  // the new database works
  // A folder others may write to could hold planted digests: no cache there.
  test::MakeDirs(dir / "open");
  chmod((dir / "open").c_str(), 0777);
  {
    DigestCache cache(dir / "open/digests.sqlite", kSettled);
    EXPECT_FALSE(cache.Usable());
    EXPECT_EQ(CachedDigest(cache, dir / "f.bin", reads), expected);
  }
  // A folder nobody may write: no cache, the same digest.
  test::MakeDirs(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  chmod(dir.Path().c_str(), 0755);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    DigestCache cache(dir / "locked/digests.sqlite", kSettled);
    std::uint64_t childReads = 0;
    const bool right = CachedDigest(cache, dir / "f.bin", childReads) == expected;
    _exit(!cache.Usable() && right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs one statement on the database at path; the integers of its rows' first column.
std::vector<std::int64_t> SqlColumn(const std::string& path, const std::string& sql) {
  std::vector<std::int64_t> column;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW)
      column.push_back(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return column;
}

TEST(DigestCache, OldEntriesGoAndBeyondTheBoundTheLeastRecentlyConfirmed) {
  test::TempDir dir;
  const std::string cacheFile = dir / "cache/digests.sqlite";
  std::vector<std::int64_t> inodes;
  {
    DigestCache cache(cacheFile, kSettled);
    for (int i = 0; i < 5; ++i) {
      const std::string file = dir / ("f" + std::to_string(i));
      test::WriteFile(file, "content " + std::to_string(i));
      std::uint64_t reads = 0;
      CachedDigest(cache, file, reads);
      inodes.push_back(std::int64_t(platform::StatPath(file)->inode));
    }
  }
  // Last confirmed 100 days ago for the first file, 10 × i days ago for the others.
  for (int i = 0; i < 5; ++i) {
    SqlColumn(cacheFile, "UPDATE digests SET confirmed = confirmed - " +
                             std::to_string((i == 0 ? 100 : 10 * i) * 24 * 3600) +
                             " WHERE inode = " + std::to_string(inodes[std::size_t(i)]));
  }
  const std::string kept = "SELECT inode FROM digests ORDER BY confirmed DESC";
  DigestCache{cacheFile, kSettled};  // kept for 90 days
  EXPECT_EQ(SqlColumn(cacheFile, kept),
            (std::vector<std::int64_t>{inodes[1], inodes[2], inodes[3], inodes[4]}));
  DigestCache{cacheFile, {.mostEntries = 3, .wallClockNs = kSettled.wallClockNs}};
  EXPECT_EQ(SqlColumn(cacheFile, kept),
            (std::vector<std::int64_t>{inodes[1], inodes[2], inodes[3]}));
}

TEST(DigestCache, ADatabaseOfAnEarlierVersionIsBegunAfresh) {
  test::TempDir dir;
  const std::string cacheFile = dir / "cache/digests.sqlite";
  const std::string file = dir / "f.bin";
  test::WriteFile(file, "content");
  const auto facts = platform::StatPath(file);
  // Earlier versions named no file system: their entry for this very file, with another digest,
  // must not count.
  test::MakeDirs(dir / "cache");
  chmod((dir / "cache").c_str(), 0700);
  SqlColumn(cacheFile,
            "CREATE TABLE digests (device INTEGER NOT NULL, inode INTEGER NOT NULL,"
            " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,"
            " md5 BLOB NOT NULL, confirmed INTEGER NOT NULL, PRIMARY KEY (device, inode))"
            " WITHOUT ROWID");
  SqlColumn(cacheFile, "CREATE INDEX digests_by_confirmed ON digests (confirmed)");
  SqlColumn(cacheFile, "INSERT INTO digests VALUES (" + std::to_string(facts->device) + ", " +
                           std::to_string(facts->inode) + ", 7, " +
                           std::to_string(facts->ModifiedNs()) + ", " +
                           std::to_string(facts->ChangedNs()) + ", zeroblob(16), " +
                           std::to_string(time(nullptr)) + ")");
  std::uint64_t reads = 0;
  for (const std::uint64_t expectedReads : {7u, 0u}) {
    DigestCache cache(cacheFile, kSettled);
    ASSERT_TRUE(cache.Usable());
    EXPECT_EQ(CachedDigest(cache, file, reads), Md5Text("content"));
    EXPECT_EQ(reads, expectedReads);
  }
  EXPECT_EQ(SqlColumn(cacheFile, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
            std::vector<std::int64_t>{0});
}

TEST(DigestCache, ALockedCacheIsLeftAloneAndChangesNoResult) {
  test::TempDir dir;
  const std::string cacheFile = dir / "cache/digests.sqlite";
  test::WriteFile(dir / "f.bin", "content");
  { DigestCache made(cacheFile, kSettled); }
  // Another program holds the whole database for as long as this test runs.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(cacheFile.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  {
    DigestCache cache(cacheFile, kSettled);
    EXPECT_FALSE(cache.Usable());
    std::uint64_t reads = 0;
    EXPECT_EQ(CachedDigest(cache, dir / "f.bin", reads), Md5Text("content"));
  }
  // Given up after the busy time-out, not once per try.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  sqlite3_close(holder);
  EXPECT_TRUE(platform::PathExists(cacheFile));
  EXPECT_FALSE(platform::PathExists(cacheFile + ".corrupt"));
}

TEST(DigestCache, ARunAskingAboutMuchOfTheCacheGetsTheSameAnswersFromMemory) {
  test::TempDir dir;
  const std::string cacheFile = dir / "cache/digests.sqlite";
  constexpr int kEntries = 3000;  // a second pass of lookups is well past reading all into memory
  // Some inodes and devices beyond the signed range, where SQLite's order of the key differs
  // from an unsigned one.
  const auto identity = [](int i) {
    const std::uint64_t high = i % 7 == 0 ? 1ull << 63 : 0;
    return FileIdentity{high | 2049, high | std::uint64_t(100 + 2 * i), i, 10LL * i, 20LL * i};
  };
  const auto digestOf = [](int i) {
    resultlist::Digest digest{};
    std::memcpy(digest.data(), &i, sizeof i);
    digest[15] = 1;
    return digest;
  };
  {
    DigestCache cache(cacheFile, kSettled);
    for (int i = 0; i < kEntries; ++i) cache.Store(identity(i), digestOf(i), cache.NowNs());
  }
  const struct {
    const char* what;
    void (*change)(FileIdentity&);
  } misses[] = {
      {"another status-change time", [](FileIdentity& f) { ++f.changedNs; }},
      {"another modification time", [](FileIdentity& f) { --f.modifiedNs; }},
      {"another size", [](FileIdentity& f) { ++f.size; }},
      {"an inode never stored", [](FileIdentity& f) { ++f.inode; }},
      {"another device", [](FileIdentity& f) { f.device ^= 1; }},
  };
  DigestCache cache(cacheFile, kSettled);
  for (int pass = 0; pass < 2; ++pass) {
    // The first lookups are queries; the rest, and all of the second pass, come from memory.
    SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
    std::set<std::string> wrong;  // the kinds of lookup that gave a wrong answer
    for (int i = 0; i < kEntries; ++i) {
      if (cache.Lookup(identity(i)) != digestOf(i)) wrong.insert("the very file");
      for (const auto& miss : misses) {
        FileIdentity changed = identity(i);
        miss.change(changed);
        if (cache.Lookup(changed)) wrong.insert(miss.what);
      }
    }
    EXPECT_EQ(wrong, std::set<std::string>{});
  }
}

// Within one program a run starts with every entry in memory when the last run had them all,
// and with the database alone when it did not.
TEST(DigestCache, TheNextRunOfTheSameProgramAnswersFromMemoryOnlyWhenItHasEveryEntry) {
  test::TempDir dir;
  const std::string cacheFile = dir / "cache/digests.sqlite";
  const auto identity = [](int i) {
    return FileIdentity{2049, std::uint64_t(100 + i), i, 10LL * i, 20LL * i};
  };
  const auto digestOf = [](int i) {
    resultlist::Digest digest{};
    std::memcpy(digest.data(), &i, sizeof i);
    return digest;
  };
  {
    DigestCache earlier(cacheFile, kSettled);
    for (int i = 0; i < 10; ++i) earlier.Store(identity(i), digestOf(i), earlier.NowNs());
  }
  DigestCache cache(cacheFile, kSettled);
  // Run 1 asks about one entry and stores five more, one of them twice.
  EXPECT_EQ(cache.Lookup(identity(0)), digestOf(0));
  for (int i = 10; i < 15; ++i) cache.Store(identity(i), digestOf(i), cache.NowNs());
  cache.Store(identity(12), digestOf(99), cache.NowNs());
  cache.Flush();
  // Run 2 finds the ten earlier entries too: memory never held them.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(cache.Lookup(identity(i)), digestOf(i == 12 ? 99 : i)) << i;
  }
  // It asks enough to read the whole database into memory, then stores: a new file, one stored
  // twice, and one changed (same inode, another status-change time).
  for (int n = 0; n < 1100; ++n) cache.Lookup(identity(0));
  FileIdentity changed = identity(3);
  ++changed.changedNs;
  cache.Store(identity(15), digestOf(15), cache.NowNs());
  cache.Store(identity(16), digestOf(16), cache.NowNs());
  cache.Store(identity(16), digestOf(98), cache.NowNs());
  cache.Store(changed, digestOf(97), cache.NowNs());
  cache.Flush();
  // Run 3 answers from memory: the database emptied behind the program's back changes nothing.
  SqlColumn(cacheFile, "DELETE FROM digests");
  ASSERT_EQ(SqlColumn(cacheFile, "SELECT COUNT(*) FROM digests"), std::vector<std::int64_t>{0});
  for (int i = 0; i < 17; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(cache.Lookup(identity(i)), digestOf(i == 12 ? 99 : i == 16 ? 98 : i)) << i;
  }
  EXPECT_EQ(cache.Lookup(changed), digestOf(97));
  EXPECT_EQ(cache.Lookup(identity(3)), std::nullopt);  // the file as it was
}

TEST(DigestCache, TwoProgramsWritingAtOnceLoseNothing) {
  test::TempDir dir;
  const std::string cacheFile = dir / "digests.sqlite";
  for (int i = 0; i < 3000; ++i)
    test::WriteFile(dir / ("f" + std::to_string(i)), std::to_string(i));
  std::vector<pid_t> children;
  for (int half = 0; half < 2; ++half) {
    const pid_t child = fork();
    if (child == 0) {
      bool right = true;
      {
        DigestCache cache(cacheFile, kSettled);  // it writes its last batch when it goes
        std::uint64_t reads = 0;
        right = cache.Usable();
        for (int i = half; i < 3000; i += 2) {
          const std::string name = dir / ("f" + std::to_string(i));
          right = right && CachedDigest(cache, name, reads) == Md5Text(std::to_string(i));
        }
      }
      _exit(right ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  DigestCache cache(cacheFile, kSettled);
  std::uint64_t reads = 0, total = 0;
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(CachedDigest(cache, dir / ("f" + std::to_string(i)), reads),
              Md5Text(std::to_string(i)));
    total += reads;
  }
  EXPECT_EQ(total, 0u);  // every digest of both programs was kept
}

// The racy-file rule: a digest read at T of a file changed at T - 59 s is not kept, at T - 61 s
// it is.
std::int64_t (*const kClockAhead[])() = {[] { return WallClockNs() + 59'000'000'000; },
                                         [] { return WallClockNs() + 61'000'000'000; }};

TEST(DigestCache, KeepsADigestOnlyOfAFileChangedWellBeforeItsRead) {
  test::TempDir dir;
  if (platform::FileSystemKind kind = KindOfFolder(dir.Path());
      kind != platform::FileSystemKind::kLocalDisk) {
    GTEST_SKIP() << "the temporary folder is on a file system whose digests are never kept";
  }
  const std::string file = dir / "f.bin";
  test::WriteFile(file, "AAAA");
  const struct {
    std::int64_t (*clock)();
    bool kept;
  } cases[] = {{kClockAhead[0], false}, {kClockAhead[1], true}};
  for (const auto& c : cases) {
    const std::string cacheFile = dir / ("cache" + std::to_string(c.kept) + "/digests.sqlite");
    std::uint64_t reads = 0;
    {
      DigestCache cache(cacheFile, {.wallClockNs = c.clock});
      CachedDigest(cache, file, reads);
    }
    DigestCache cache(cacheFile, {.wallClockNs = c.clock});
    EXPECT_EQ(CachedDigest(cache, file, reads), Md5Text("AAAA"));
    EXPECT_EQ(reads, c.kept ? 0u : 4u) << c.kept;
  }
}

TEST(DigestCache, BytesChangedThroughASharedMappingOnTmpfsAreReadAgain) {
  // tmpfs never writes back: the times may never follow what a mapping changed.
  const std::string shm = "/dev/shm";
  if (KindOfFolder(shm) != platform::FileSystemKind::kMemory) {
    GTEST_SKIP() << "/dev/shm is no tmpfs here";
  }
  test::TempDir dir;
  char name[] = "/dev/shm/corvale-test-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "AAAA", 4), 4);
  const std::string cacheFile = dir / "cache/digests.sqlite";
  std::uint64_t reads = 0;
  {
    DigestCache cache(cacheFile, kSettled);
    EXPECT_EQ(CachedDigest(cache, name, reads), Md5Text("AAAA"));
  }
  auto* bytes = static_cast<char*>(mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(bytes, MAP_FAILED);
  bytes[0] = 'B';
  DigestCache cache(cacheFile, kSettled);
  EXPECT_EQ(CachedDigest(cache, name, reads), Md5Text("BAAA"));
  EXPECT_EQ(reads, 4u);
  munmap(bytes, 4);
  close(fd);
  unlink(name);
  EXPECT_EQ(SqlColumn(cacheFile, "SELECT count(*) FROM digests"), std::vector<std::int64_t>{0});
}

// Two images alike in layout, sizes and times: a.dat = b.dat in the first, a.dat != b.dat in the
// second. Mounted one after the other at one place they get the same device and inode numbers.
struct ImagePair {
  std::string same, differ;
};
ImagePair MakeSquashfsImages(const test::TempDir& dir) {
  for (const char* which : {"same", "differ"}) {
    const std::string tree = dir / ("tree-" + std::string(which));
    test::WriteFile(tree + "/a.dat", "AAAA");
    test::WriteFile(tree + "/b.dat", which == std::string("same") ? "AAAA" : "BBBB");
    test::Shell("mksquashfs '" + tree + "' '" + dir / which + ".sqfs' -all-root -all-time 1000" +
                " -mkfs-time 1000 -noappend -quiet >/dev/null 2>&1");
  }
  return {dir / "same.sqfs", dir / "differ.sqfs"};
}

TEST(DigestCache, ImagesMountedOneAfterTheOtherGetTheirOwnDigestsAndKeepNone) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting images needs root";
  if (!test::Shell("command -v mksquashfs >/dev/null")) GTEST_SKIP() << "no squashfs-tools";
  test::TempDir dir;
  const ImagePair images = MakeSquashfsImages(dir);
  const std::string mnt = dir / "mnt", cacheFile = dir / "cache/digests.sqlite";
  test::MakeDirs(mnt);
  const struct {
    const char* what;
    std::string mount, unmount;
  } ways[] = {
      {"squashfs on a loop device", "mount -o loop,ro '%s' '" + mnt + "'", "umount '" + mnt + "'"},
      {"squashfuse (FUSE)", "squashfuse '%s' '" + mnt + "'", "fusermount3 -u '" + mnt + "'"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    for (const std::string* image : {&images.same, &images.differ}) {
      std::string command = way.mount;
      command.replace(command.find("%s"), 2, *image);
      if (!test::Shell(command + " 2>/dev/null")) {
        GTEST_SKIP() << "this machine cannot mount the image: " << command;
      }
      std::uint64_t readsA = 0, readsB = 0;
      std::string a, b;
      {
        DigestCache cache(cacheFile, kSettled);
        a = CachedDigest(cache, mnt + "/a.dat", readsA);
        b = CachedDigest(cache, mnt + "/b.dat", readsB);
      }
      test::Shell(way.unmount);
      EXPECT_EQ(a, Md5Text("AAAA"));
      EXPECT_EQ(b, Md5Text(image == &images.same ? "AAAA" : "BBBB"));
      EXPECT_EQ(readsA + readsB, 8u);  // nothing came from the cache
    }
  }
  EXPECT_EQ(SqlColumn(cacheFile, "SELECT count(*) FROM digests"), std::vector<std::int64_t>{0});
}

TEST(DigestCache, LocalDiskFileSystemsKeepTheirDigests) {
  test::TempDir dir;
  const struct {
    const char* make;
    int mebibytes;
  } kinds[] = {{"mkfs.ext4 -q -F", 16}, {"mkfs.btrfs -q -f", 128}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.make);
    test::MountedImage image(dir / "fs.img", dir / "mnt", kind.make, kind.mebibytes);
    if (!image.Problem().empty()) GTEST_SKIP() << image.Problem();
    test::WriteFile(dir / "mnt/f.bin", "AAAA");
    const std::string cacheFile = dir / "cache/digests.sqlite";
    std::uint64_t reads = 0;
    for (const std::uint64_t expected : {4u, 0u}) {
      DigestCache cache(cacheFile, kSettled);
      EXPECT_EQ(CachedDigest(cache, dir / "mnt/f.bin", reads), Md5Text("AAAA"));
      EXPECT_EQ(reads, expected);
    }
    image.Unmount();
    unlink((dir / "fs.img").c_str());
  }
}

TEST(DigestCache, ACacheFolderSwappedBetweenRunsIsNeverRead) {
  test::TempDir dir;
  test::WriteFile(dir / "a.dat", "AAAA");
  test::WriteFile(dir / "b.dat", "BBBB");
  const std::string folder = dir / "home/.cache/corvale", cacheFile = folder + "/digests.sqlite";
  std::uint64_t reads = 0;
  // Another user's planted database: b.dat with a.dat's digest.
  const auto plant = [&](const std::string& into) {
    test::MakeDirs(into);
    chmod(into.c_str(), 0700);
    DigestCache planted(into + "/digests.sqlite", kSettled);
    FileIdentity b = *IdentityOf(open((dir / "b.dat").c_str(), O_RDONLY | O_CLOEXEC));
    planted.Admit(b, -1, (dir / "b.dat").c_str());
    resultlist::Digest wrong{};
    const std::string text = Md5Text("AAAA");
    for (std::size_t i = 0; i < wrong.size(); ++i) {
      wrong[i] = std::uint8_t(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    planted.Store(b, wrong, planted.NowNs());
  };
  {
    DigestCache cache(cacheFile, kSettled);
    EXPECT_EQ(CachedDigest(cache, dir / "a.dat", reads), Md5Text("AAAA"));
    cache.Flush();  // the first run ends
    std::rename(folder.c_str(), (folder + ".old").c_str());
    plant(folder);
    EXPECT_EQ(CachedDigest(cache, dir / "b.dat", reads), Md5Text("BBBB"));
  }
  // A cache folder in a folder others may write could be swapped: no cache there.
  std::filesystem::remove_all(dir / "home");
  plant(folder);
  chmod((dir / "home/.cache").c_str(), 0777);
  DigestCache cache(cacheFile, kSettled);
  EXPECT_FALSE(cache.Usable());
  EXPECT_EQ(CachedDigest(cache, dir / "b.dat", reads), Md5Text("BBBB"));
}

TEST(DigestCache, AFlippedBitOrZeroedPagesGiveTheRightDigestsAndLeaveAUsableCache) {
  test::TempDir dir;
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i)
    test::WriteFile(dir / ("f" + std::to_string(i)), std::to_string(i));
  const std::string cacheFile = dir / "cache/digests.sqlite";
  const auto run = [&] {
    DigestCache cache(cacheFile, kSettled);
    std::uint64_t reads = 0, total = 0;
    int wrong = 0;
    for (int i = 0; i < kFiles; ++i) {
      wrong +=
          CachedDigest(cache, dir / ("f" + std::to_string(i)), reads) != Md5Text(std::to_string(i));
      total += reads;
    }
    EXPECT_EQ(wrong, 0);
    return total;
  };
  run();
  ASSERT_EQ(run(), 0u);
  // One bit of one stored digest flipped: the database's own checks pass, the entry is a miss.
  SqlColumn(cacheFile,
            "UPDATE digests SET md5 = (SELECT md5 FROM digests WHERE inode = " +
                std::to_string(platform::StatPath(dir / "f0")->inode) +
                ") WHERE inode = " + std::to_string(platform::StatPath(dir / "f1")->inode));
  EXPECT_EQ(run(), 1u);  // f1 read again, and its entry written afresh
  EXPECT_EQ(run(), 0u);
  // Zeroed pages inside the database: the run reads what it cannot trust, and the database is set
  // aside for a new one.
  SqlColumn(cacheFile, "PRAGMA wal_checkpoint(TRUNCATE)");
  {
    const int fd = open(cacheFile.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string zeros(4096 * 8, '\0');
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 4096 * 4), ssize_t(zeros.size()));
    close(fd);
  }
  EXPECT_GT(run(), 0u);
  EXPECT_TRUE(platform::PathExists(cacheFile + ".corrupt"));
  run();
  EXPECT_EQ(run(), 0u);
}

}  // namespace
}  // namespace corvale::duplicates
