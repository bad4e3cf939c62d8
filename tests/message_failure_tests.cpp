// A message box that can't be shown is a failed step like any other: the procedure that showed it
// goes on with its next step.

#include "doubles/session.hpp"
#include "run/main_module.hpp"
#include "window/design.hpp"
#include "window/show_target_form.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;
using ::testing::ElementsAre;
using Replaced = std::pair<std::int32_t, std::u16string>;

// The recorded replacements number these from 1, so the path at index 0 here is row 1 in the
// expectations below.
const std::vector<std::u16string> ThreeRefs = {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"};

// Matches on the operation alone, so each message box fails whatever its text, while other toolkit
// calls still work. It occupies the toolkit's one failWhen slot; the cases below therefore inject
// their own faults through the automation double.
void messagesFail(FakeToolkit& tk) {
    tk.failWhen = [](const std::string& op, std::u16string_view, std::int16_t) {
        return op == "messageBox";
    };
}

// Tests for an exact event name anywhere in the log and says nothing about order or how often it
// occurred.
bool happened(const Session& s, const std::string& event) {
    return std::find(s.tk.events.begin(), s.tk.events.end(), event) != s.tk.events.end();
}

// The closing sequence ran to its end: hand-off, unload, server closed and released.
void expectClosed(const Session& s) {
    // One entry only: a second hand-off would fail the match as surely as a missing one.
    EXPECT_THAT(s.au.cadOpened, ElementsAre(std::make_pair(std::u16string(u"C:\\D\\F.iam"), true)));
    EXPECT_TRUE(happened(s, "unload"));
    EXPECT_EQ(s.au.closes, 1);
    EXPECT_TRUE(s.au.serverInstance.expired());
}

// arrange sets up the fault before the session runs; expect looks at what is left afterwards.
struct MessageCase {
    const char* name;
    std::function<void(Session&)> arrange;
    std::function<void(const Session&)> expect;
};

class FailingMessage : public ::testing::TestWithParam<MessageCase> {};

// The "message failed" event proves that the case really reached a message box; without that check
// a case whose fault never fired would pass for the wrong reason.
TEST_P(FailingMessage, IsSkippedAndTheProcedureGoesOn) {
    Session s(u"C:\\D\\F.iam", ThreeRefs);
    messagesFail(s.tk);
    GetParam().arrange(s);
    EXPECT_EQ(s.run(), 0);
    EXPECT_TRUE(happened(s, "message failed"));
    EXPECT_FALSE(s.tk.ranOutOfScript);
    GetParam().expect(s);
    expectClosed(s);
}

// Queues the click for the run to play. No closing step follows, because the commit itself has to
// end the wait; otherwise the ranOutOfScript check would catch it.
void commitAfter(Session& s) {
    s.tk.click(SetButton);
}

// "Set And Close" finished: every other row re-pointed, saved, hidden, and Finished ended the wait.
void committed(const Session& s, std::vector<Replaced> rows) {
    // Compares number, path and order. The boxes were not edited, so each path is the row's
    // original one.
    EXPECT_EQ(s.au.replaced, rows);
    EXPECT_EQ(s.au.saves, 1);
    EXPECT_TRUE(happened(s, "hide"));
    EXPECT_FALSE(s.tk.window->closedByUser);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FailingMessage,
    ::testing::Values(MessageCase{"OpenFailed",
                                  [](Session& s) {
                                      s.au.failWhen = [](const Call& c) {
                                          return c.member == "OpenDocument";
                                      };
                                  },
                                  [](const Session& s) { EXPECT_EQ(s.tk.window->shows, 0); }},
                      MessageCase{"ListFailed",
                                  [](Session& s) {
                                      s.au.failWhen = [](const Call& c) {
                                          return c.member == "Count";
                                      };
                                  },
                                  [](const Session& s) { EXPECT_EQ(s.tk.window->shows, 0); }},
                      MessageCase{"NoReferences", [](Session& s) { s.au.referencePaths.clear(); },
                                  [](const Session& s) { EXPECT_EQ(s.tk.window->shows, 0); }},
                      MessageCase{"RowNotChanged",
                                  [](Session& s) {
                                      // Keyed by row number: row 1 is refused, leaving rows 2 and
                                      // 3 as the expected replacements.
                                      s.au.replaceRefusals[1] = u"Refused";
                                      commitAfter(s);
                                  },
                                  [](const Session& s) {
                                      committed(s, {{2, u"C:\\P\\2.ipt"}, {3, u"C:\\P\\3.ipt"}});
                                  }},
                      MessageCase{"SaveFailed",
                                  [](Session& s) {
                                      // All three replacements come before the save, so they are
                                      // still recorded. The shared committed() check isn't used
                                      // here, since it demands a counted save.
                                      s.au.failWhen = [](const Call& c) {
                                          return c.member == "PerformSave";
                                      };
                                      commitAfter(s);
                                  },
                                  [](const Session& s) {
                                      EXPECT_EQ(s.au.replaced.size(), 3u);
                                      EXPECT_TRUE(happened(s, "hide"));
                                  }}),
    CaseName());

// Calls the handler directly, with no session around it, so an exception escaping from it would
// reach the test.
TEST(FailingMessage, PickNewWithoutAnyPickerRecordsTheBoxsFailureAndReturns) {
    FakeToolkit tk;
    FakeAutomation au;
    FakeProcess pr;
    FakeFileSystem fs;
    run::MainModule m(tk, au, pr, fs);
    ShowTargetForm form(m);
    // Index 0 is a filler that makes row 1 line up with index 1.
    m.OrgFileNames = {u"", u"C:\\P\\1.ipt"};
    form.element(NewFileBox, 1).setText(u"C:\\P\\1.ipt");
    messagesFail(tk);
    EXPECT_NO_THROW(form.BrowseButton_Click(1));
    EXPECT_EQ(m.lastFailure.number, hr::Fail);
    // No picker was scripted, so creating one failed earlier. This text belongs to the toolkit,
    // which shows that the message box's failure replaced the earlier one as the last recorded.
    EXPECT_EQ(m.lastFailure.description, u"Injected toolkit failure");
    EXPECT_EQ(tk.window->get(NewFileBox, 1).value, u"C:\\P\\1.ipt");
}

} // namespace
} // namespace bm::fakes
