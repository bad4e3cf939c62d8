// Every outside call of a full session is made to fail in turn. Whatever fails, the run ends,
// closes down in order, shows exactly the messages that belong to that failure, and never saves
// after the user closed the window from its title bar.

#include "doubles/session.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;

enum class Ending { SetAndClose, TitleBar };

const std::vector<std::u16string> Refs = {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"};

// Three references; the user edits row 1, picks a file for row 2, then ends the session.
void arrange(Session& s, Ending ending) {
    s.au.referencePaths = Refs;
    s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"D:\\Picked\\2.ipt", {}, {}};
    s.au.nativePicker = PickerScript{u"D:\\Picked\\2.ipt", {}, {}};
    s.tk.type(NewFileBox, 1, u"D:\\Typed\\1.ipt");
    s.tk.click(BrowseButton, 2);
    if (ending == Ending::SetAndClose)
        s.tk.click(SetButton);
    else
        s.tk.closeWindow();
}

std::vector<std::string> baseline(Ending ending) {
    Session s(u"C:\\D\\F.iam");
    arrange(s, ending);
    s.run();
    return s.au.calls();
}

const std::vector<std::string> Gathering = {
    "create {C343ED84-A129-11D3-B799-0060B0F159EF}", // 0
    "server.OpenDocument(str&)",                     // 1
    "doc.ReferencedFiles",
    "list.Count", // 2-3: the count test
    "doc.ReferencedFiles",
    "list.Count", // 4-5: sizing the array
    "doc.ReferencedFiles",
    "list.Count", // 6-7: the gathering loop's bound
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 8-10
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 11-13
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 14-16
    "doc.ReferencedFiles",
    "list.Count",                       // 17-18: the row builder
    "create UserAccounts.CommonDialog", // 19
    "picker.Filter=str",
    "picker.DialogTitle=str",
    "picker.Flags=i4",
    "picker.InitDir=str",
    "picker.ShowOpen()", // 20-24
    "picker.FileName",
    "picker.FileName", // 25-26
};
const std::vector<std::string> Committing = {
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 27-29
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 30-32
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 33-35
    "server.SaveSet",         "saveset.AddDocument(obj,str&)",
    "server.SaveSet",
    "saveset.PerformSave()", // 36-39
};
const std::vector<std::string> Closing = {"attach Inventor.Application", "cad.Documents",
                                          "documents.Open(str&,bool)", "server.CloseServer()"};

std::vector<std::string> expectedBaseline(Ending ending) {
    auto v = Gathering;
    if (ending == Ending::SetAndClose) v.insert(v.end(), Committing.begin(), Committing.end());
    v.insert(v.end(), Closing.begin(), Closing.end());
    return v;
}

std::u16string injected(const std::string& call) {
    return u16("Injected failure of " + call);
}

std::u16string rowMessage(int k, const std::u16string& description) {
    return u"Error: File " + u16(std::to_string(k)) + u" has not been changed:\r\n" + description +
           u"\r\nFile might not be a similiar part.";
}

// The messages a run shows when the call at `position` of its baseline fails.
std::vector<std::u16string> expectedMessages(Ending ending, std::size_t position,
                                             const std::string& call) {
    const bool commits = ending == Ending::SetAndClose;
    const std::u16string emptyRefused = u"No new target was given: the path is empty.";
    if (position <= 1) return {u"Error opening document."};
    if (position <= 3) return {u"Error finding referenced files."};
    // Without the paths, row 3 (neither edited nor picked) is left empty, and the server refuses
    // an empty target when it is committed.
    if (position <= 7 || (position >= 14 && position <= 16))
        return commits ? std::vector{rowMessage(3, emptyRefused)} : std::vector<std::u16string>{};
    // The row builder can't read the count and builds nothing beyond the design's row.
    if (position == 17 || position == 18)
        return {u"Error: Only 1 of 3 referenced files could be listed.\r\nFiles 2 to 3 will not "
                u"be changed."};
    if (position <= 26) return {};
    if (!commits) return {};
    if (position <= 35)
        return {rowMessage(static_cast<int>((position - 27) / 3 + 1), injected(call))};
    if (position <= 39) return {u"Error saving document.\r\n" + injected(call)};
    return {};
}

struct SweepCase {
    Ending ending;
    std::size_t position;
    std::string call;
};

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> out;
    for (Ending e : {Ending::SetAndClose, Ending::TitleBar}) {
        const auto calls = baseline(e);
        for (std::size_t p = 0; p < calls.size(); ++p)
            out.push_back({e, p, calls[p]});
    }
    return out;
}

TEST(FaultSweep, BaselineMakesTheExpectedCalls) {
    EXPECT_EQ(baseline(Ending::SetAndClose), expectedBaseline(Ending::SetAndClose));
    EXPECT_EQ(baseline(Ending::TitleBar), expectedBaseline(Ending::TitleBar));
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, RunEndsCleanlyWithExactlyTheMessagesOfThatFailure) {
    const auto& c = GetParam();
    Session s(u"C:\\D\\F.iam");
    arrange(s, c.ending);
    s.au.failPosition = c.position;
    EXPECT_EQ(s.run(), 0);

    // The failing call is the one the baseline made at that position.
    const auto calls = s.au.calls();
    ASSERT_GT(calls.size(), c.position);
    EXPECT_EQ(calls[c.position], c.call);

    EXPECT_EQ(s.messageTexts(), expectedMessages(c.ending, c.position, c.call));
    for (const auto& m : s.tk.messages)
        EXPECT_EQ(m.title, u"Brindlemark");

    // The closing sequence ran to its end: window unloaded, server closed once, released.
    EXPECT_TRUE(s.window().unloaded);
    EXPECT_FALSE(s.tk.ranOutOfScript);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "server.CloseServer()"), 1);
    EXPECT_EQ(calls.back(), "server.CloseServer()");
    EXPECT_TRUE(s.au.serverInstance.expired());
    const auto attach = std::find(calls.begin(), calls.end(), "attach Inventor.Application");
    ASSERT_NE(attach, calls.end());
    EXPECT_LE(s.au.cadOpened.size(), 1u);

    if (c.ending == Ending::TitleBar) {
        EXPECT_EQ(s.au.saves, 0);
        EXPECT_TRUE(s.au.replaced.empty());
        EXPECT_TRUE(s.au.addedPaths.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweep, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                             std::string name =
                                 (p.param.ending == Ending::SetAndClose ? "Commit_" : "TitleBar_") +
                                 std::to_string(p.param.position) + "_";
                             for (char ch : p.param.call)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace bm::fakes
