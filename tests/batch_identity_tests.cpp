// Files by identity: a report is never written over a document or a map of its run, however it
// is spelt, and documents are told apart by the file they are, not by their folded names.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;

void vault(FakeVault& v) {
    v.document(u"C:\\V\\a.iam", {u"C:\\V\\p.ipt"})
        .document(u"C:\\V\\Sub\\b.iam", {})
        .document(u"C:\\V\\p.ipt", {})
        .document(u"C:\\New\\p.ipt", {});
    v.link(u"C:\\L\\link.iam", u"C:\\V\\a.iam");
    v.file(u"C:\\Work\\map.csv", "old,new\r\nC:\\V\\,C:\\New\\\r\n");
}

struct ReportCase {
    std::string name;
    std::vector<std::u16string> args;
    std::string refusal; // empty: the report is written
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportPath : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportPath, OverAnInputOfTheRunIsRefusedBeforeAnythingIsOpenedOrCreated) {
    const auto& c = GetParam();
    BatchSession s;
    vault(s.vault);
    const auto before = s.vault.snapshot();
    const std::string map = s.vault.find(u"C:\\Work\\map.csv")->bytes;
    const int code = s.run(c.args);
    if (c.refusal.empty()) {
        EXPECT_NE(code, 2) << s.con.stderrText();
        return;
    }
    EXPECT_EQ(code, 2);
    EXPECT_THAT(s.con.stderrText(), HasSubstr(c.refusal));
    EXPECT_THAT(s.con.stderrText(), HasSubstr("writing the report would destroy it."));
    EXPECT_EQ(s.vault.snapshot(), before);
    EXPECT_EQ(s.vault.find(u"C:\\Work\\map.csv")->bytes, map);
    EXPECT_TRUE(s.vault.find(u"C:\\V\\a.iam")->document);
    for (const auto& call : s.au.calls()) {
        EXPECT_NE(call, "files.create(str)");
        EXPECT_THAT(call, ::testing::Not(::testing::StartsWith("create ")));
    }
}

const std::u16string Replace = u"--replace";
const std::u16string Rule = u"C:\\Old=C:\\New";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportPath,
    ::testing::Values(
        ReportCase{"SamePath",
                   {u"list", u"--report", u"C:\\V\\a.iam", u"C:\\V\\a.iam"},
                   "The report \"C:\\V\\a.iam\" is the document \"C:\\V\\a.iam\" of this run"},
        ReportCase{"OtherCase",
                   {u"list", u"--report", u"c:\\v\\A.IAM", u"C:\\V"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{"LongForm",
                   {u"repoint", Replace, Rule, u"--report", u"\\\\?\\C:\\V\\a.iam", u"C:\\V"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{"ALinkToTheDocument",
                   {u"list", u"--report", u"C:\\L\\link.iam", u"C:\\V"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{"ADocumentFoundInAFolder",
                   {u"list", u"--report", u"C:/V/sub/B.IAM", u"C:\\V"},
                   "is the document \"C:\\V\\Sub\\b.iam\""},
        ReportCase{"ADocumentOfAnotherShard",
                   {u"list", u"--shard", u"1/2", u"--report", u"C:\\V\\a.iam", u"C:\\V"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{
            "WhereUsedALinkToADocument",
            {u"where-used", u"--report", u"C:\\L\\link.iam", u"--in", u"C:\\V", u"C:\\V\\p.ipt"},
            "is the document \"C:\\V\\a.iam\""},
        ReportCase{"WhereUsedADocumentOfAnotherShard",
                   {u"where-used", u"--shard", u"1/2", u"--report", u"C:\\V\\a.iam", u"--in",
                    u"C:\\V", u"C:\\V\\p.ipt"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{"MoveALinkToADocument",
                   {u"move", u"--report", u"C:\\L\\link.iam", u"--in", u"C:\\V", u"C:\\V\\Sub",
                    u"C:\\V\\Moved"},
                   "is the document \"C:\\V\\a.iam\""},
        ReportCase{"TheMap",
                   {u"repoint", u"--map", u"map.csv", u"--report", u"C:\\WORK\\Map.csv", u"C:\\V"},
                   "is the map file \"C:\\Work\\map.csv\""},
        ReportCase{"ANewFile", {u"list", u"--report", u"C:\\V\\out.csv", u"C:\\V"}, ""},
        ReportCase{
            "AFileThatIsNoInput", {u"list", u"--report", u"C:\\New\\p.ipt", u"C:\\V\\a.iam"}, ""}),
    CaseName());

TEST(ReportPath, InTheVaultBesideADocumentIsWritten) {
    BatchSession s;
    vault(s.vault);
    s.vault.currentFolder = u"C:\\V";
    EXPECT_EQ(s.run({u"list", u"--report", u"out.csv", u"C:\\V\\a.iam"}), 0);
    EXPECT_THAT(s.vault.find(u"C:\\V\\out.csv")->bytes, HasSubstr("C:\\V\\a.iam,1,"));
}

struct IdentityCase {
    std::string name;
    std::vector<std::u16string> documents; // in the vault
    std::vector<std::u16string> args;      // for list
    std::vector<std::string> listed;       // the documents of the report, in order
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class DocumentIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Whether the folders' listings tell the files' ids or only identity() does, the documents are
// the same.
TEST_P(DocumentIdentity, OneFileIsOneDocumentAndTwoAreTwo) {
    const auto& c = GetParam();
    for (const bool listsIds : {true, false}) {
        SCOPED_TRACE(listsIds ? "ids from the listings" : "ids from identity()");
        BatchSession s;
        s.vault.listsIds = listsIds;
        s.vault.caseSensitiveRoots.insert(u"\\\\nas\\cs");
        for (const auto& d : c.documents)
            s.vault.document(d, {u"C:\\V\\p.ipt"});
        s.vault.document(u"C:\\V\\z.iam", {u"C:\\V\\p.ipt"});
        s.vault.link(u"C:\\V\\Links\\to-z.iam", u"C:\\V\\z.iam");
        auto args = c.args;
        args.insert(args.begin(), u"list");
        s.run(args);
        EXPECT_THAT(s.con.stderrText(), ::testing::Not(HasSubstr("Usage")));
        std::vector<std::string> listed;
        for (const auto& r : s.rows())
            listed.push_back(r[0]);
        EXPECT_EQ(listed, c.listed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentIdentity,
    ::testing::Values(
        // The first name in path order stays.
        IdentityCase{"ALinkAndItsFile", {}, {u"C:\\V"}, {"C:\\V\\Links\\to-z.iam"}},
        IdentityCase{"TheLinkGivenAndItsFileFound",
                     {},
                     {u"C:\\V\\Links\\to-z.iam", u"C:\\V\\z.iam"},
                     {"C:\\V\\Links\\to-z.iam"}},
        IdentityCase{
            "TheLongForm", {}, {u"\\\\?\\C:\\V\\z.iam", u"c:\\v\\Z.IAM"}, {"\\\\?\\C:\\V\\z.iam"}},
        IdentityCase{"CaseTwinsOnACaseSensitiveShare",
                     {u"\\\\nas\\cs\\A.iam", u"\\\\nas\\cs\\a.iam"},
                     {u"\\\\nas\\cs"},
                     {"\\\\nas\\cs\\A.iam", "\\\\nas\\cs\\a.iam"}},
        IdentityCase{"OneOfTheTwinsTwice",
                     {u"\\\\nas\\cs\\A.iam", u"\\\\nas\\cs\\a.iam"},
                     {u"\\\\nas\\cs\\a.iam", u"\\\\NAS\\CS\\a.iam"},
                     {"\\\\NAS\\CS\\a.iam"}}),
    CaseName());

// Another run saves while the documents are gathered: a.iam is replaced by a new file, and its
// old id passes to b.iam, made since. b.iam is a document of its own, not a second name of a.iam.
// The listing is the moment: a.iam listed with id 1, then replaced by a save, and b.iam, made
// since, listed with the freed id 1.
TEST(DocumentIdentity, AnIdThatPassedToANewFileIsNotTakenForTheSameFile) {
    for (const bool listsIds : {true, false}) {
        SCOPED_TRACE(listsIds ? "ids from the listings" : "ids from identity()");
        BatchSession s;
        s.vault.listsIds = listsIds;
        s.vault.document(u"C:\\V\\a.iam", {u"C:\\P\\p.ipt"})
            .document(u"C:\\V\\b.iam", {u"C:\\P\\p.ipt"});
        s.vault.fileIds = {{u"C:\\V\\a.iam", 1}, {u"C:\\V\\b.iam", 1}};
        s.vault.beforeIdentity = [&](std::u16string_view path) {
            if (path.ends_with(u"b.iam")) s.vault.fileIds[u"C:\\V\\a.iam"] = 2;
        };
        s.run({u"list", u"C:\\V"});
        std::vector<std::string> listed;
        for (const auto& r : s.rows())
            listed.push_back(r[0]);
        EXPECT_EQ(listed, (std::vector<std::string>{"C:\\V\\a.iam", "C:\\V\\b.iam"}));
    }
}

// A folder under two of the paths given (SOURCE under --in, for move) gives the same names twice:
// each is one document, and no file is asked which it is.
TEST(DocumentIdentity, AFolderFoundTwiceIsOneSetOfDocumentsAndAsksNoFile) {
    BatchSession s;
    s.vault.listsIds = true;
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\P\\p.ipt"})
        .document(u"C:\\V\\Sub\\b.iam", {u"C:\\P\\p.ipt"});
    s.run({u"list", u"C:\\V", u"C:\\V\\Sub", u"C:\\V\\Sub\\b.iam"});
    std::vector<std::string> listed;
    for (const auto& r : s.rows())
        listed.push_back(r[0]);
    EXPECT_EQ(listed, (std::vector<std::string>{"C:\\V\\a.iam", "C:\\V\\Sub\\b.iam"}));
    const auto calls = s.au.calls();
    // b.iam given by its name as well: its listing told its id.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "files.identity(str)"), 0);
}

// Every shard gathers every document of the run to find its share: the ids that the listings
// tell spare asking each file, and the shares stay those that asking each file gives, a second
// name of a file in no share and the file in one.
TEST(DocumentIdentity, ShardsTakeTheListedIdsAndKeepTheirShares) {
    const auto run = [](bool listsIds, const std::u16string& shard, std::size_t& identities) {
        BatchSession s;
        s.vault.listsIds = listsIds;
        for (int i = 0; i < 7; ++i)
            s.vault.document(u"C:\\V\\d" + u16(std::to_string(i)) + u".iam", {u"C:\\V\\p.ipt"});
        s.vault.link(u"C:\\V\\Links\\to-d5.iam", u"C:\\V\\d5.iam");
        s.vault.link(u"C:\\V\\d2-again.iam", u"C:\\V\\d2.iam");
        s.run({u"list", u"--shard", shard, u"C:\\V"});
        const auto calls = s.au.calls();
        identities =
            static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "files.identity(str)"));
        std::vector<std::string> listed;
        for (const auto& r : s.rows())
            if (listed.empty() || listed.back() != r[0]) listed.push_back(r[0]);
        return listed;
    };
    std::vector<std::string> all;
    for (const std::u16string shard : {u"0/3", u"1/3", u"2/3"}) {
        SCOPED_TRACE(narrow(shard));
        std::size_t listedAsked = 0, eachAsked = 0;
        const auto listed = run(true, shard, listedAsked);
        EXPECT_EQ(listed, run(false, shard, eachAsked));
        all.insert(all.end(), listed.begin(), listed.end());
        // Asking each file: the 9 names, and the first name of each repeated id again. With the
        // listed ids: only the two names of each repeated id.
        EXPECT_EQ(eachAsked, 9u + 2u);
        EXPECT_EQ(listedAsked, 2u * 2u);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"C:\\V\\d0.iam", "C:\\V\\d1.iam",
                                             "C:\\V\\d2-again.iam", "C:\\V\\d3.iam",
                                             "C:\\V\\d4.iam", "C:\\V\\d5.iam", "C:\\V\\d6.iam"}));
}

} // namespace
} // namespace bm::fakes
