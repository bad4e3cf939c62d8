// What every file system backend does, run against the double natively and against Win32 under
// Wine, so that the double can't drift from the backend it stands for.

#include "contract/file_system_contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace bm::contract {
namespace {

using filecheck::Answer;
using namespace std::chrono_literals;

// Runs each case of a table on a fresh bed, with a sink that collects the answers to checks.
// Answers arrive only while the toolkit is pumped, so a case starts its checks, calls pumpFor()
// and then looks at what was collected. lookNow(), filesIn() and sameName() give their results
// directly and need no pump.
struct Answers final : filecheck::CheckSink {
    std::vector<std::pair<std::uint64_t, Answer>> got;
    void checked(std::uint64_t ticket, Answer answer) override { got.emplace_back(ticket, answer); }
};

// The destructor takes the sink away first, because answers is destroyed before bed and the file
// system would otherwise be left pointing at a dead sink.
struct Bed {
    std::unique_ptr<FileSystemBed> bed = makeFileSystemBed();
    Answers answers;
    Bed() { fs().setSink(&answers); }
    ~Bed() { fs().setSink(nullptr); }
    filecheck::FileSystem& fs() { return bed->files(); }
    // Pumps until `count` answers came, or for `most` at the longest.
    void pumpFor(std::size_t count, std::chrono::milliseconds most = 10s) {
        const auto end = std::chrono::steady_clock::now() + most;
        // The count is a total, not a number of further answers, and running out of time is no
        // failure here: the caller has to check what came.
        while (answers.got.size() < count && std::chrono::steady_clock::now() < end) {
            bed->toolkit().pump();
            std::this_thread::sleep_for(5ms);
        }
    }
    Answer answerFor(const std::u16string& path) {
        // Drops earlier answers, so that the one counted below belongs to this path.
        answers.got.clear();
        fs().check(7, path, {}, 0ms);
        pumpFor(1);
        EXPECT_EQ(answers.got.size(), 1u);
        // EXPECT_EQ lets the test go on, so an empty list must not be indexed. CantTell then fails
        // the caller's comparison as well, since the cases expect Exists or Missing.
        return answers.got.empty() ? Answer::CantTell : answers.got[0].second;
    }
};

struct FileSystemCase {
    const char* name;
    std::function<void(Bed&)> check;
};

class FileSystemContract : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemContract, Holds) {
    Bed b;
    GetParam().check(b);
}

const FileSystemCase Cases[] = {
    {"AFileIsAFile",
     [](Bed& b) {
         b.bed->makeFile(u"Plate.ipt");
         EXPECT_EQ(b.answerFor(b.bed->folder() + u"Plate.ipt"), Answer::Exists);
     }},
    {"ANameInAnotherCaseIsTheSameFile",
     [](Bed& b) {
         b.bed->makeFile(u"Plate.ipt");
         EXPECT_EQ(b.answerFor(b.bed->folder() + u"PLATE.IPT"), Answer::Exists);
     }},
    {"NothingThereIsMissing",
     [](Bed& b) { EXPECT_EQ(b.answerFor(b.bed->folder() + u"Bolt.ipt"), Answer::Missing); }},
    {"AFolderIsMissing",
     [](Bed& b) {
         b.bed->makeFolder(u"Moved");
         EXPECT_EQ(b.answerFor(b.bed->folder() + u"Moved"), Answer::Missing);
     }},
    {"AnEmptyPathIsMissing", [](Bed& b) { EXPECT_EQ(b.answerFor(u""), Answer::Missing); }},
    {"ALookNowAnswersAtOnceAsACheckDoes",
     [](Bed& b) {
         b.bed->makeFile(u"Plate.ipt");
         b.bed->makeFolder(u"Moved");
         EXPECT_EQ(b.fs().lookNow(b.bed->folder() + u"Plate.ipt"), Answer::Exists);
         EXPECT_EQ(b.fs().lookNow(b.bed->folder() + u"plate.IPT"), Answer::Exists);
         EXPECT_EQ(b.fs().lookNow(b.bed->folder() + u"Bolt.ipt"), Answer::Missing);
         EXPECT_EQ(b.fs().lookNow(b.bed->folder() + u"Moved"), Answer::Missing);
         EXPECT_EQ(b.fs().lookNow(u""), Answer::Missing);
         b.bed->toolkit().pump();
         EXPECT_TRUE(b.answers.got.empty()); // nothing comes through the pump after it
     }},
    {"AnswersComeOnlyThroughThePumpAndOnce",
     [](Bed& b) {
         b.bed->makeFile(u"Plate.ipt");
         b.fs().check(1, b.bed->folder() + u"Plate.ipt", {}, 0ms);
         b.fs().check(2, b.bed->folder() + u"Bolt.ipt", {}, 0ms);
         // Leaves a backend time to finish its work without a pump; the answers must still be held
         // back.
         std::this_thread::sleep_for(50ms);
         EXPECT_TRUE(b.answers.got.empty());
         b.pumpFor(2);
         // Two answers are in already, so this waits 200 ms for a third, which would be a repeated
         // one.
         b.pumpFor(3, 200ms);
         // The order of the answers is left open, so they are sorted by ticket before the
         // comparison.
         std::sort(b.answers.got.begin(), b.answers.got.end());
         EXPECT_EQ(b.answers.got, (std::vector<std::pair<std::uint64_t, Answer>>{
                                      {1, Answer::Exists}, {2, Answer::Missing}}));
     }},
    {"ACheckAfterAPauseIsAnsweredToo",
     [](Bed& b) {
         b.fs().check(3, b.bed->folder() + u"Bolt.ipt", {}, 50ms);
         b.pumpFor(1);
         // Has to stop the case on failure, as the next line reads the first element.
         ASSERT_EQ(b.answers.got.size(), 1u);
         EXPECT_EQ(b.answers.got[0].first, 3u);
     }},
    {"ACancelledOrReplacedCheckIsNeverAnswered",
     [](Bed& b) {
         b.bed->makeFile(u"Plate.ipt");
         // The pause of 100 ms leaves room to cancel, or to replace, before the check is due.
         b.fs().check(4, b.bed->folder() + u"Plate.ipt", {}, 100ms);
         b.fs().cancel(4);
         b.fs().check(5, b.bed->folder() + u"Bolt.ipt", {}, 100ms);
         // Reuses ticket 5 with another path. Bolt.ipt would be Missing and Plate.ipt Exists, so
         // the single answer {5, Exists} shows which check survived. The 500 ms of pumping outlast
         // both pauses.
         b.fs().check(5, b.bed->folder() + u"Plate.ipt", {}, 0ms);
         b.pumpFor(2, 500ms);
         EXPECT_EQ(b.answers.got,
                   (std::vector<std::pair<std::uint64_t, Answer>>{{5, Answer::Exists}}));
     }},
    {"WithoutASinkAnswersGoNowhere",
     [](Bed& b) {
         b.fs().setSink(nullptr);
         b.fs().check(6, b.bed->folder() + u"Bolt.ipt", {}, 0ms);
         b.pumpFor(1, 200ms);
         EXPECT_TRUE(b.answers.got.empty());
     }},
    {"FilesInNamesTheFilesAndNotTheFolders",
     [](Bed& b) {
         b.bed->makeFile(u"Bolt.ipt");
         b.bed->makeFile(u"Bracket.ipt");
         b.bed->makeFolder(u"Sub");
         std::vector<std::u16string> names = b.fs().filesIn(b.bed->folder());
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<std::u16string>{u"Bolt.ipt", u"Bracket.ipt"}));
     }},
    {"FilesInOfAFolderThatIsntThereFails",
     [](Bed& b) { EXPECT_THROW(b.fs().filesIn(b.bed->folder() + u"Gone\\"), Failure); }},
    {"SameNameIgnoresCaseAndNothingElse",
     [](Bed& b) {
         const filecheck::FileSystem& fs = b.fs();
         EXPECT_TRUE(fs.sameName(u"Bolt.ipt", u"BOLT.IPT"));
         // The pairs differ by U+00E9 against U+00C9, so folding only the letters a to z would not
         // pass.
         EXPECT_TRUE(fs.sameName(u"\u00e9t\u00e9.ipt", u"\u00c9T\u00c9.ipt"));
         EXPECT_FALSE(fs.sameName(u"Bolt.ipt", u"Bolt.ipt "));
         EXPECT_FALSE(fs.sameName(u"Bolt.ipt", u"Bolt.iam"));
         EXPECT_FALSE(fs.sameName(u"Bolt", u"Bolt.ipt"));
     }},
};

// The case's name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, FileSystemContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
