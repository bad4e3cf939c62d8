// The batch program's runs: what it opens, in which order, what it saves, its report and its
// exit code, with one process or several, whole or in shards.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::ElementsAre;
using Records = std::vector<std::vector<std::string>>;

// A small vault: two assemblies and a drawing under C:\V, their parts partly moved to C:\New.
void smallVault(FakeVault& v) {
    v.document(u"C:\\V\\b.iam", {u"C:\\Old\\p1.ipt", u"C:\\V\\here.ipt"})
        .document(u"C:\\V\\Sub\\A.iam", {u"C:\\Old\\p2.ipt"})
        .document(u"C:\\V\\c.IDW", {u"C:\\V\\b.iam"})
        .file(u"C:\\V\\notes.txt")
        .document(u"C:\\V\\here.ipt", {})
        .document(u"C:\\New\\p1.ipt", {})
        .document(u"C:\\New\\p2.ipt", {});
}

TEST(BatchRun, ListsEveryReferenceOfEveryDocumentInPathOrderRegardlessOfCase) {
    BatchSession s;
    smallVault(s.vault);
    EXPECT_EQ(s.run({u"list", u"C:\\V"}), 1); // C:\Old is gone: some targets are missing
    EXPECT_EQ(s.report(), (Records{{"document", "index", "target", "exists"},
                                   {"C:\\V\\b.iam", "1", "C:\\Old\\p1.ipt", "no"},
                                   {"C:\\V\\b.iam", "2", "C:\\V\\here.ipt", "yes"},
                                   {"C:\\V\\c.IDW", "1", "C:\\V\\b.iam", "yes"},
                                   {"C:\\V\\Sub\\A.iam", "1", "C:\\Old\\p2.ipt", "no"}}));
    EXPECT_EQ(s.con.stderrText(), "Summary: 4 documents; 4 references: 2 exist, 2 missing.\n");
    EXPECT_TRUE(s.vault.saves.empty());
}

} // namespace
} // namespace bm::fakes
