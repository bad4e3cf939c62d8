// "Set And Close": re-point every reference, report each failure, save, close.

#include "doubles/session.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Replaced = std::pair<std::int32_t, std::u16string>;

// Row k of the window stands for element k - 1 here. A row that no test types into is expected to
// be re-pointed at exactly this text.
const std::vector<std::u16string> ThreeRefs = {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"};

// Builds the message expected for row k, counted from 1, with the server's description on a line
// of its own between two fixed texts. Tests compare it character for character, so its wording and
// its \r\n breaks must change together with the program's.
std::u16string rowMessage(int k, const std::u16string& description) {
    return u"Error: File " + u16(std::to_string(k)) + u" has not been changed:\r\n" + description +
           u"\r\nFile might not be a similiar part.";
}

// One session over the three references, plus the click that commits them. Typed text, refusals
// and injected failures have to be set up before press(), because press() queues the click behind
// the steps already scripted and then runs the whole session.
struct Commit {
    Session s{u"C:\\D\\F.iam", ThreeRefs};
    void press() {
        s.tk.click(SetButton);
        s.run();
    }
    // Returns a copy of the call log from the first re-point up to, but not including, the attach
    // to Inventor. Row 1's own reads of the list and the item come before its re-point and so fall
    // outside the slice, which is why the expected lists start with ReplaceTarget.
    std::vector<std::string> commitCalls() const {
        // Everything from the first re-point on, the closing sequence excluded.
        const auto all = s.au.calls();
        auto first = std::find_if(all.begin(), all.end(), [](const std::string& c) {
            return c == "ref.ReplaceTarget(str)";
        });
        auto last = std::find(all.begin(), all.end(), "attach Inventor.Application");
        // Iterators don't convert to strings, so the braces pick the vector's range constructor.
        // It copies the strings, and the result outlives the local log.
        return {first, last};
    }
};

// Types into rows 1 and 3 only, then checks the values the server received, the order of the calls
// and the way the window closes.
TEST(SetAndClose, RepointsEveryRowInOrderWithItsTextThenSavesOnce) {
    Commit c;
    c.s.tk.type(NewFileBox, 1, u"D:\\New\\1.ipt").type(NewFileBox, 3, u"D:\\New\\3.ipt");
    c.press();
    // Row 2 was left as it was and is re-pointed at its own path all the same.
    EXPECT_THAT(c.s.au.replaced,
                ElementsAre(Replaced{1, u"D:\\New\\1.ipt"}, Replaced{2, u"C:\\P\\2.ipt"},
                            Replaced{3, u"D:\\New\\3.ipt"}));
    // Three re-points but only two pairs of list and item reads, since row 1's pair lies before
    // the slice. SaveSet is read twice, once for AddDocument and once for PerformSave.
    EXPECT_THAT(c.commitCalls(),
                ElementsAre("ref.ReplaceTarget(str)", "doc.ReferencedFiles", "list.Item(i4)",
                            "ref.ReplaceTarget(str)", "doc.ReferencedFiles", "list.Item(i4)",
                            "ref.ReplaceTarget(str)", "server.SaveSet",
                            "saveset.AddDocument(obj,str&)", "server.SaveSet",
                            "saveset.PerformSave()"));
    EXPECT_THAT(c.s.au.addedPaths, ElementsAre(u"C:\\D\\F.iam"));
    EXPECT_EQ(c.s.au.saves, 1);
    EXPECT_THAT(c.s.tk.messages, IsEmpty());
    EXPECT_FALSE(c.s.tk.ranOutOfScript);
    EXPECT_FALSE(c.s.window().closedByUser);
    // Hidden, then the closing sequence: hand-off, unload, server closed.
    EXPECT_THAT(c.s.au.cadOpened,
                ElementsAre(std::make_pair(std::u16string(u"C:\\D\\F.iam"), true)));
    EXPECT_EQ(c.s.au.closes, 1);
    const auto& ev = c.s.tk.events;
    // If "hide" were missing, find would give end(), which is less than nothing, and the check
    // would fail as it should.
    EXPECT_LT(std::find(ev.begin(), ev.end(), "hide"), std::find(ev.begin(), ev.end(), "unload"));
}

// Checks the form of the arguments as well as their values, by walking the raw call log instead of
// the fake's summaries.
TEST(SetAndClose, TheIndexGoesAsA32BitIntegerAndTheDocumentItself) {
    Commit c;
    c.press();
    std::vector<std::int32_t> items;
    bool sawDocument = false;
    for (const auto& call : c.s.au.log) {
        // std::get throws when the value holds another type, so an index passed in any form but a
        // 32-bit integer fails the test here, before the values are compared.
        if (call.member == "Item") items.push_back(std::get<std::int32_t>(call.args.at(0).value));
        if (call.member == "AddDocument") {
            // The form is asserted first, because the std::get below can only take an object out
            // of the argument.
            ASSERT_EQ(call.args.at(0).form, "obj");
            // The fake server refuses any object but the document it opened.
            sawDocument = !std::get<automation::Object>(call.args.at(0).value).isNone();
            EXPECT_EQ(call.args.at(1).form, "str&");
        }
    }
    EXPECT_TRUE(sawDocument);
    // Three reads while gathering, then three for the commit.
    EXPECT_THAT(items, ElementsAre(1, 2, 3, 1, 2, 3));
}

struct RowFailureCase {
    const char* name;
    // Row numbers, counted from 1, whose re-point the server refuses.
    std::set<std::int32_t> refused;
};

class SetAndCloseRowFailure : public ::testing::TestWithParam<RowFailureCase> {};

// Derives both expected lists from the set of refused rows. With {1}, one message is expected for
// row 1 and re-points for rows 2 and 3; with {1, 2, 3}, three messages and no re-point, yet still
// one save and one close.
TEST_P(SetAndCloseRowFailure, OneMessagePerFailedRowAndTheRestStillRepointedAndSaved) {
    Commit c;
    for (auto k : GetParam().refused)
        c.s.au.replaceRefusals[k] = u"Refused " + u16(std::to_string(k));
    // Starts true and is and-ed with the owner flag of each message, so a single message without
    // the window as its owner leaves it false for good.
    bool visibleDuringMessages = true;
    c.s.tk.onMessage = [&](const MessageRecord& m) { visibleDuringMessages &= m.ownedByWindow; };
    c.press();
    std::vector<std::u16string> expected;
    std::vector<Replaced> repointed;
    // Ascending order matters: messages and re-points are compared as sequences, so a row handled
    // out of turn fails too.
    for (std::int32_t k = 1; k <= 3; ++k) {
        if (GetParam().refused.count(k))
            expected.push_back(rowMessage(k, u"Refused " + u16(std::to_string(k))));
        else
            repointed.emplace_back(k, ThreeRefs[static_cast<std::size_t>(k - 1)]);
    }
    EXPECT_EQ(c.s.messageTexts(), expected);
    for (const auto& m : c.s.tk.messages)
        EXPECT_EQ(m.title, u"Brindlemark");
    EXPECT_TRUE(visibleDuringMessages);
    EXPECT_EQ(c.s.au.replaced, repointed);
    EXPECT_EQ(c.s.au.saves, 1);
    EXPECT_EQ(c.s.au.addedPaths.size(), 1u);
    EXPECT_EQ(c.s.au.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SetAndCloseRowFailure,
                         ::testing::Values(RowFailureCase{"OnlyRow2", {2}},
                                           RowFailureCase{"Row1ThenSuccesses", {1}},
                                           RowFailureCase{"LastRow", {3}},
                                           RowFailureCase{"AllRows", {1, 2, 3}}),
                         CaseName());

// The text is written out here without rowMessage, so an error in that helper can't hide behind
// itself.
TEST(SetAndClose, ExactRowMessageForRowTwo) {
    Commit c;
    c.s.au.replaceRefusals[2] = u"The file's identity differs from the one the reference expects.";
    c.press();
    ASSERT_EQ(c.s.tk.messages.size(), 1u);
    EXPECT_EQ(c.s.tk.messages[0].text,
              u"Error: File 2 has not been changed:\r\nThe file's identity differs from the one "
              u"the reference expects.\r\nFile might not be a similiar part.");
}

struct ChainFailureCase {
    const char* name;
    std::string member; // which link of the re-point chain fails for row 2
};

class SetAndCloseChain : public ::testing::TestWithParam<ChainFailureCase> {};

// Fails one link of the chain for row 2 alone, then expects that row's message, the re-points of
// rows 1 and 3, and the save.
TEST_P(SetAndCloseChain, AnyLinkOfTheChainFailingGivesThatRowsMessage) {
    Commit c;
    int seen = 0;
    const std::string member = GetParam().member;
    // Gathering the references also reads the list and its items. Counting starts only with the
    // click, otherwise the second match would fall in the gathering.
    bool committing = false;
    // Clicks through the sink from inside a scripted step, so that the flag is set immediately
    // before the commit begins. That is also why the test calls run() and not press(), which would
    // add a second click.
    c.s.tk.then([&](FakeWindow& w) {
        committing = true;
        w.sink.click(SetButton, 0);
    });
    // The order of the conditions matters: seen goes up only for a matching call during the
    // commit. Each link is used once per row, so the second match belongs to row 2, and testing
    // for equality lets row 3's call, the third, succeed.
    c.s.au.failWhen = [&](const Call& call) {
        return committing && call.member == member && ++seen == 2;
    };
    c.s.run();
    ASSERT_EQ(c.s.tk.messages.size(), 1u);
    const std::u16string& text = c.s.tk.messages[0].text;
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // middle of the text depends on the link that failed and is left open.
    EXPECT_EQ(text.rfind(u"Error: File 2 has not been changed:\r\nInjected failure of ", 0), 0u);
    EXPECT_TRUE(text.ends_with(u"\r\nFile might not be a similiar part."));
    EXPECT_THAT(c.s.au.replaced,
                ElementsAre(Replaced{1, u"C:\\P\\1.ipt"}, Replaced{3, u"C:\\P\\3.ipt"}));
    EXPECT_EQ(c.s.au.saves, 1);
}

INSTANTIATE_TEST_SUITE_P(Links, SetAndCloseChain,
                         ::testing::Values(ChainFailureCase{"ReferenceList", "ReferencedFiles"},
                                           ChainFailureCase{"Item", "Item"},
                                           ChainFailureCase{"ReplaceTarget", "ReplaceTarget"}),
                         CaseName());

TEST(SetAndClose, AnEmptyBoxIsHandedOverAsAnEmptyString) {
    Commit c;
    c.s.tk.type(NewFileBox, 2, u"");
    c.press();
    // The member is compared first, so std::get sees only the arguments of ReplaceTarget; on
    // another call's argument it could throw.
    const auto it = std::find_if(c.s.au.log.begin(), c.s.au.log.end(), [](const Call& call) {
        return call.member == "ReplaceTarget" &&
               std::get<std::u16string>(call.args.at(0).value).empty();
    });
    // Finding the call shows that the row was not skipped: the empty text reached the server, and
    // the message below is the server's answer to it.
    EXPECT_NE(it, c.s.au.log.end());
    // The server's own refusal of an empty target.
    EXPECT_THAT(c.s.messageTexts(),
                ElementsAre(rowMessage(2, u"No new target was given: the path is empty.")));
}

// Spaces at both ends of the path must reach the server unchanged.
TEST(SetAndClose, TextIsHandedOverUntrimmed) {
    Commit c;
    c.s.tk.type(NewFileBox, 1, u"  D:\\spaced .ipt  ");
    c.press();
    EXPECT_EQ(c.s.au.replaced.at(0), (Replaced{1, u"  D:\\spaced .ipt  "}));
}

struct SaveFailureCase {
    const char* name;
    std::string failing; // "AddDocument", "PerformSave", "SaveSet" or "both"
    // The failed call as the log writes it; it ends the expected message. When both steps fail, it
    // names the earlier one.
    std::string firstDescribed;
};

class SetAndCloseSaveFailure : public ::testing::TestWithParam<SaveFailureCase> {};

// However many save steps fail, one message is shown, and the hide, the hand-off and the close
// still follow.
TEST_P(SetAndCloseSaveFailure, IsReportedOnceAndTheWindowStillCloses) {
    Commit c;
    const auto f = GetParam().failing;
    // "both" is no member's name, so that case is decided by the first half alone; the other cases
    // match their member directly. "SaveSet" fails each time it is read.
    c.s.au.failWhen = [&](const Call& call) {
        return (f == "both" && (call.member == "AddDocument" || call.member == "PerformSave")) ||
               call.member == f;
    };
    c.press();
    ASSERT_EQ(c.s.tk.messages.size(), 1u);
    EXPECT_EQ(c.s.tk.messages[0].title, u"Brindlemark");
    EXPECT_EQ(c.s.tk.messages[0].text,
              u"Error saving document.\r\nInjected failure of " + u16(GetParam().firstDescribed));
    EXPECT_TRUE(c.s.tk.messages[0].ownedByWindow);
    EXPECT_EQ(c.s.au.replaced.size(), 3u);
    const auto& ev = c.s.tk.events;
    EXPECT_NE(std::find(ev.begin(), ev.end(), "hide"), ev.end());
    EXPECT_EQ(c.s.au.cadOpened.size(), 1u);
    EXPECT_EQ(c.s.au.closes, 1);
    EXPECT_FALSE(c.s.tk.ranOutOfScript);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SetAndCloseSaveFailure,
    ::testing::Values(
        SaveFailureCase{"AddDocument", "AddDocument", "saveset.AddDocument(obj,str&)"},
        SaveFailureCase{"PerformSave", "PerformSave", "saveset.PerformSave()"},
        SaveFailureCase{"SaveSetUnreadable", "SaveSet", "server.SaveSet"},
        SaveFailureCase{"BothReportsTheFirst", "both", "saveset.AddDocument(obj,str&)"}),
    CaseName());

// The window's steps are independent, its save's too: PerformSave still runs after a failed
// AddDocument (the batch stops there).
TEST(SetAndClose, AFailedAddDocumentStillLetsPerformSaveRun) {
    Commit c;
    c.s.au.failWhen = [](const Call& call) { return call.member == "AddDocument"; };
    c.press();
    // The same list as for a save without failures: the failed AddDocument is logged too, and
    // SaveSet is read afresh for PerformSave.
    EXPECT_THAT(c.commitCalls(),
                ElementsAre("ref.ReplaceTarget(str)", "doc.ReferencedFiles", "list.Item(i4)",
                            "ref.ReplaceTarget(str)", "doc.ReferencedFiles", "list.Item(i4)",
                            "ref.ReplaceTarget(str)", "server.SaveSet",
                            "saveset.AddDocument(obj,str&)", "server.SaveSet",
                            "saveset.PerformSave()"));
}

TEST(SetAndClose, ARowFailureDoesNotCountAsASaveFailure) {
    Commit c;
    c.s.au.replaceRefusals[3] = u"Refused";
    c.press();
    // ElementsAre also fixes the number of messages, so an additional "Error saving document."
    // would fail the test.
    EXPECT_THAT(c.s.messageTexts(), ElementsAre(rowMessage(3, u"Refused")));
}

// Closing must not hinge on the hide succeeding: with that one operation failing, the save, the
// unload and the server's close are all still expected.
TEST(SetAndClose, AFailedHideStillEndsTheWaitThroughFinished) {
    Commit c;
    c.s.tk.failWhen = [](const std::string& op, std::u16string_view, std::int16_t) {
        return op == "hide";
    };
    c.press();
    EXPECT_FALSE(c.s.tk.ranOutOfScript);
    EXPECT_EQ(c.s.au.saves, 1);
    EXPECT_EQ(c.s.au.closes, 1);
    EXPECT_TRUE(c.s.window().unloaded);
}

} // namespace
} // namespace bm::fakes
