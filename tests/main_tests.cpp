// Start-up, opening, gathering and the closing sequence of a run.

#include "components/document_server.hpp"
#include "doubles/session.hpp"
#include "window/design.hpp"

#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ds = components::docserver;

// The closing sequence's outside calls, in order, after whatever came before.
const std::vector<std::string> ClosingCalls = {"attach Inventor.Application", "cad.Documents",
                                               "documents.Open(str&,bool)", "server.CloseServer()"};

// Clamping n to the size keeps the start iterator inside the vector: with 2 entries and n of 4
// both entries come back, where subtracting 4 would step before begin().
std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t n) {
    return {v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
}

TEST(MainStart, EmptyCommandLineEndsAtOnceAndCreatesNothing) {
    // No window action is scripted, because the run has to return before it would need one.
    Session s(u"");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.tk.windowsCreated, 0);
    EXPECT_THAT(s.au.calls(), IsEmpty());
    EXPECT_THAT(s.tk.messages, IsEmpty());
}

struct PathCase {
    const char* name;
    std::u16string args;
    // Differs from args only where a surrounding pair of quotes is taken off.
    std::u16string docPath; // what OpenDocument and the CAD application receive
};

class MainPath : public ::testing::TestWithParam<PathCase> {};

// Follows the path to both of its receivers, the server's OpenDocument call and the CAD
// application's open, so a change made on the way to only one of them is caught. The scripted
// close lets the run go on to the hand-off.
TEST_P(MainPath, ArgumentTextBecomesTheDocumentPath) {
    Session s(GetParam().args);
    s.tk.closeWindow();
    s.run();
    ASSERT_FALSE(s.au.log.empty());
    const auto open = std::find_if(s.au.log.begin(), s.au.log.end(),
                                   [](const Call& c) { return c.member == "OpenDocument"; });
    // Has to stop the test here, since the iterator is dereferenced on the next line.
    ASSERT_NE(open, s.au.log.end());
    EXPECT_EQ(std::get<std::u16string>(open->args.at(0).value), GetParam().docPath);
    ASSERT_EQ(s.au.cadOpened.size(), 1u);
    EXPECT_EQ(s.au.cadOpened[0].first, GetParam().docPath);
}

// A quote is removed only when both ends have one, and only once: ""C:\x.iam"" keeps its inner
// pair, and a lone leading quote stays. Nothing is trimmed, so a trailing blank is part of the
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainPath,
    ::testing::Values(PathCase{"Plain", u"C:\\Designs\\Frame.iam", u"C:\\Designs\\Frame.iam"},
                      PathCase{"BlanksTakenWhole", u"C:\\My Designs\\Big Frame.iam",
                               u"C:\\My Designs\\Big Frame.iam"},
                      PathCase{"OnePairOfQuotesRemoved", u"\"C:\\My Designs\\Frame.iam\"",
                               u"C:\\My Designs\\Frame.iam"},
                      PathCase{"LoneQuoteKept", u"\"C:\\Designs\\Frame.iam",
                               u"\"C:\\Designs\\Frame.iam"},
                      PathCase{"InnerQuotesKept", u"C:\\a \"b\" c.iam", u"C:\\a \"b\" c.iam"},
                      PathCase{"OnlyTheOuterPairRemoved", u"\"\"C:\\x.iam\"\"", u"\"C:\\x.iam\""},
                      PathCase{"TrailingBlankKept", u"C:\\x.iam ", u"C:\\x.iam "}),
    CaseName());

// The line is not empty until its quotes are gone, so the check for an empty path has to come
// after their removal.
TEST(MainStart, QuotesAroundNothingEndLikeAnEmptyLine) {
    Session s(u"\"\"");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.tk.windowsCreated, 0);
    EXPECT_THAT(s.au.calls(), IsEmpty());
}

struct CaptionCase {
    const char* name;
    // Length of the whole path in UTF-16 units, drive prefix and extension included. It must be at
    // least 7, the size of those two together; below 4 the unsigned subtraction in the test's loop
    // would wrap to a huge bound.
    std::size_t length;
    bool shortened;
};

class MainCaption : public ::testing::TestWithParam<CaptionCase> {};

// Three dots and 67 characters make 70, so a shortened caption is exactly as long as the longest
// path shown whole. Lengths 70 and 71 sit on either side of that limit.
TEST_P(MainCaption, LongPathsShowTheirLast67Characters) {
    std::u16string path = u"C:\\";
    // Fills up to four short of the length to leave room for the extension: for 20 it stops at 16,
    // which is the 3-character prefix and 13 letters. Running through the alphabet makes
    // neighbouring characters differ, so a cut that is off by one does not compare equal.
    for (std::size_t i = 0; path.size() < GetParam().length - 4; ++i)
        path += static_cast<char16_t>(u'a' + i % 26);
    path += u".iam";
    ASSERT_EQ(path.size(), GetParam().length);
    Session s(path);
    s.tk.closeWindow();
    s.run();
    const auto shown = s.window().last(window::FileLabel).value;
    if (GetParam().shortened) {
        EXPECT_EQ(shown.size(), 70u);
        EXPECT_EQ(shown, u"..." + path.substr(path.size() - 67));
    } else {
        EXPECT_EQ(shown, path);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, MainCaption,
                         ::testing::Values(CaptionCase{"Short", 20, false},
                                           CaptionCase{"Exactly70", 70, false},
                                           CaptionCase{"Exactly71", 71, true},
                                           CaptionCase{"Long300", 300, true}),
                         CaseName());

TEST(MainStart, IconComesFromTheExecutablesFolderBeforeAnythingIsOpened) {
    Session s;
    s.pr.folder = u"D:\\Tools";
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.window().icon, u"D:\\Tools\\Velkmar.ico");
    // Checks fixed positions, so anything recorded ahead of the window's creation or between it
    // and the icon breaks the test.
    EXPECT_EQ(s.tk.events.at(0), "create window");
    EXPECT_EQ(s.tk.events.at(1), "icon");
}

TEST(MainStart, MissingIconIsReportedAndEndsTheRunBeforeAnyComponent) {
    Session s;
    s.pr.folder = u"D:\\Tools";
    s.tk.iconMissing = true;
    // A missing icon gives exit code 1, unlike a failure to open the document, which still returns
    // 0.
    EXPECT_EQ(s.run(), 1);
    EXPECT_THAT(s.au.calls(), IsEmpty());
    ASSERT_EQ(s.tk.messages.size(), 1u);
    EXPECT_EQ(s.tk.messages[0].title, u"Brindlemark");
    // Looks for the full icon path and the reason separately, which leaves the wording around them
    // free.
    EXPECT_NE(s.tk.messages[0].text.find(u"D:\\Tools\\Velkmar.ico"), std::u16string::npos);
    EXPECT_NE(s.tk.messages[0].text.find(u"cannot find the file"), std::u16string::npos);
    EXPECT_EQ(s.window().shows, 0);
}

struct OpenFailureCase {
    const char* name;
    // Sets up the fake automation before the run. A failWhen predicate is given the calls as they
    // are made and returns true for those that should fail.
    std::function<void(FakeAutomation&)> arrange;
    std::u16string message;
};

class MainOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

// No close is scripted: the window is never shown in these cases, so the run has to reach its
// closing sequence without a user action.
TEST_P(MainOpenFailure, ShowsItsMessageThenRunsTheWholeClosingSequence) {
    Session s;
    GetParam().arrange(s.au);
    EXPECT_EQ(s.run(), 0);
    EXPECT_THAT(s.messageTexts(), ElementsAre(GetParam().message));
    EXPECT_EQ(s.tk.messages[0].title, u"Brindlemark");
    EXPECT_FALSE(s.tk.messages[0].ownedByWindow);
    EXPECT_EQ(s.window().shows, 0);
    // Without a server the closing sequence's last call is the attempt to create one.
    const auto calls = s.au.calls();
    const bool registered = s.au.serverRegistered;
    // The attach is fourth from the end in both endings, because only the last call differs:
    // closing the server, or trying to create it.
    EXPECT_EQ(tail(calls, 4).at(0), ClosingCalls[0]);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "server.CloseServer()"), registered ? 1 : 0);
    EXPECT_EQ(calls.back(), registered ? "server.CloseServer()"
                                       : "create {C343ED84-A129-11D3-B799-0060B0F159EF}");
    ASSERT_EQ(s.au.cadOpened.size(), 1u);
    EXPECT_EQ(s.au.cadOpened[0], std::make_pair(std::u16string(u"C:\\Designs\\Frame.iam"), true));
    EXPECT_TRUE(s.window().unloaded);
    // An expired weak pointer shows that nothing still holds the server object after the run.
    EXPECT_TRUE(s.au.serverInstance.expired());
    // The order of the closing steps is MainClosing.HandsOverThenUnloadsThenClosesTheServer's.
    const auto unload = std::find(s.tk.events.begin(), s.tk.events.end(), "unload");
    EXPECT_NE(unload, s.tk.events.end());
}

// The message depends on how far opening gets: the document, then the list and its count, then
// whether there is anything in it. 32768 is one more than a signed 16-bit integer holds and is
// treated like an unreadable count, whereas -3 can be read and is treated like zero.
INSTANTIATE_TEST_SUITE_P(
    Failures, MainOpenFailure,
    ::testing::Values(
        OpenFailureCase{"ServerNotRegistered",
                        [](FakeAutomation& a) { a.serverRegistered = false; },
                        u"Error opening document."},
        OpenFailureCase{"OpenFails",
                        [](FakeAutomation& a) {
                            a.failWhen = [](const Call& c) { return c.member == "OpenDocument"; };
                        },
                        u"Error opening document."},
        OpenFailureCase{"NoDocumentInterface",
                        [](FakeAutomation& a) { a.documentLacksInterface = true; },
                        u"Error opening document."},
        OpenFailureCase{"ListUnreadable",
                        [](FakeAutomation& a) {
                            a.failWhen = [](const Call& c) {
                                return c.member == "ReferencedFiles";
                            };
                        },
                        u"Error finding referenced files."},
        OpenFailureCase{"CountUnreadable",
                        [](FakeAutomation& a) {
                            a.failWhen = [](const Call& c) { return c.member == "Count"; };
                        },
                        u"Error finding referenced files."},
        OpenFailureCase{"CountAbove32767",
                        [](FakeAutomation& a) { a.countOverride = std::int32_t{32768}; },
                        u"Error finding referenced files."},
        OpenFailureCase{"CountNotANumber",
                        [](FakeAutomation& a) { a.countOverride = std::u16string(u"many"); },
                        u"Error finding referenced files."},
        OpenFailureCase{"NoReferences", [](FakeAutomation& a) { a.referencePaths.clear(); },
                        u"Error: No referenced files found."},
        OpenFailureCase{"NegativeCount",
                        [](FakeAutomation& a) { a.countOverride = std::int32_t{-3}; },
                        u"Error: No referenced files found."}),
    CaseName());

TEST(MainOpen, ServerNotRegisteredStillCreatesItForClosing) {
    // The closing sequence creates the server when it holds none, as before every use.
    Session s;
    s.au.serverRegistered = false;
    s.run();
    const auto calls = s.au.calls();
    // One attempt comes from opening the document and the second from the closing sequence.
    EXPECT_EQ(
        std::count(calls.begin(), calls.end(), "create {C343ED84-A129-11D3-B799-0060B0F159EF}"), 2);
    // Neither attempt yields a server, so there is nothing to call CloseServer on.
    EXPECT_EQ(s.au.closes, 0);
}

TEST(MainOpen, CallsTheServerByDispidWithTheExactArgumentForms) {
    Session s(u"C:\\Designs\\Frame.iam", {u"C:\\P\\A.ipt", u"C:\\P\\B.ipt"});
    s.tk.closeWindow();
    s.run();
    // Pins the full sequence for two references. The list is fetched from the document again
    // before each count and each item, so keeping it in a variable or merging the count reads
    // would change the expected calls.
    EXPECT_THAT(s.au.calls(),
                ElementsAre("create {C343ED84-A129-11D3-B799-0060B0F159EF}",
                            "server.OpenDocument(str&)", "doc.ReferencedFiles", "list.Count",
                            "doc.ReferencedFiles", "list.Count", "doc.ReferencedFiles",
                            "list.Count", "doc.ReferencedFiles", "list.Item(i4)", "ref.FilePath",
                            "doc.ReferencedFiles", "list.Item(i4)", "ref.FilePath",
                            // the row builder reads the count once
                            "doc.ReferencedFiles", "list.Count", ClosingCalls[0], ClosingCalls[1],
                            ClosingCalls[2], ClosingCalls[3]));
    std::vector<std::int32_t> dispids;
    std::vector<std::u16string> qis;
    // The log also holds interface queries, which calls() leaves out, so they are picked out here
    // by type. Calls without a dispid are skipped.
    for (const auto& c : s.au.log) {
        if (c.dispid) dispids.push_back(*c.dispid);
        if (c.type == Call::Type::QueryInterface) qis.push_back(c.text);
    }
    // The first three dispids belong to OpenDocument, ReferencedFiles and Count, in the order of
    // the calls above.
    EXPECT_EQ(dispids.at(0), 0x03002502);
    EXPECT_EQ(dispids.at(1), 0x0300238A);
    EXPECT_EQ(dispids.at(2), 0x7F000006);
    EXPECT_EQ(dispids.back(), 0x03002504);
    // Every object is asked for the interface that it is used through.
    EXPECT_EQ(qis.at(0), ds::DocumentIid);
    EXPECT_EQ(qis.at(1), ds::ReferenceListIid);
    const auto item = std::find_if(s.au.log.begin(), s.au.log.end(),
                                   [](const Call& c) { return c.member == "Item"; });
    // Item counts from 1, so the first reference is asked for with index 1 and not 0.
    EXPECT_EQ(std::get<std::int32_t>(item->args.at(0).value), 1);
}

// A member whose result is used goes as a method or a property read, as automation clients call
// it: a server whose type library declares Item as a property read (the fake does) refuses a
// method call.
TEST(MainOpen, MembersWhoseResultIsUsedAreCalledAsMethodOrPropertyRead) {
    Session s(u"C:\\Designs\\Frame.iam", {u"C:\\P\\A.ipt", u"C:\\P\\B.ipt"});
    // The click takes the run through replacing and saving. A plain close would leave
    // ReplaceTarget, AddDocument and PerformSave uncalled.
    s.tk.click(window::SetButton);
    s.run();
    // Collects the distinct kinds used for each member. Comparing with a one-element set fails
    // both when a member is called in two ways and when it is not called at all, since a missing
    // key gives an empty set.
    std::map<std::string, std::set<CallKind>> kinds;
    for (const auto& c : s.au.log)
        if (c.type == Call::Type::Invoke) kinds[c.member].insert(c.kind);
    using K = std::set<CallKind>;
    EXPECT_EQ(kinds["OpenDocument"], K{CallKind::MethodOrGet});
    EXPECT_EQ(kinds["Item"], K{CallKind::MethodOrGet});
    for (const char* get : {"ReferencedFiles", "Count", "FilePath", "SaveSet", "Documents"})
        EXPECT_EQ(kinds[get], K{CallKind::PropertyGet}) << get;
    for (const char* method :
         {"ReplaceTarget", "AddDocument", "PerformSave", "CloseServer", "Open"})
        EXPECT_EQ(kinds[method], K{CallKind::Method}) << method;
    EXPECT_EQ(s.au.replaced.size(), 2u);
    EXPECT_EQ(s.window().last(window::OrgFileBox, 2).value, u"C:\\P\\B.ipt");
}

TEST(MainGather, OrgFileNamesHoldsEveryPathAfterAnEmptyElementZero) {
    Session s(u"C:\\D\\F.iam", {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"});
    // The empty step only reserves the place ahead of the close; the assignment to the front of
    // the script below replaces it with the step that reads the rows while the window is still
    // open.
    s.tk.then([](FakeWindow&) {}).closeWindow();
    std::vector<std::u16string> seen;
    s.tk.script.front() = [&](FakeWindow& w) {
        for (std::int16_t i = 1; i <= 3; ++i)
            seen.push_back(w.get(window::OrgFileBox, i).value);
    };
    s.run();
    EXPECT_THAT(seen, ElementsAre(u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"));
}

TEST(MainGather, AnUnreadablePathLeavesItsRowEmptyWithoutAMessage) {
    Session s(u"C:\\D\\F.iam", {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"});
    int filePathReads = 0;
    // The counter moves only on FilePath calls, because && skips the increment for other members.
    // The second such read fails, which is row 2 of three.
    s.au.failWhen = [&](const Call& c) { return c.member == "FilePath" && ++filePathReads == 2; };
    s.tk.closeWindow();
    s.run();
    EXPECT_THAT(s.tk.messages, IsEmpty());
    auto& w = s.window();
    EXPECT_EQ(w.last(window::OrgFileBox, 1).value, u"C:\\P\\1.ipt");
    EXPECT_EQ(w.last(window::OrgFileBox, 2).value, u"");
    EXPECT_EQ(w.last(window::NewFileBox, 2).value, u"");
    // The third path stays in row 3; a failed read does not move later rows up.
    EXPECT_EQ(w.last(window::OrgFileBox, 3).value, u"C:\\P\\3.ipt");
}

TEST(MainWait, ClosingFromTheTitleBarSavesNothingAndStillHandsTheDocumentOver) {
    Session s;
    s.tk.closeWindow();
    EXPECT_EQ(s.run(), 0);
    EXPECT_TRUE(s.window().closedByUser);
    // Shows that the run ended through the scripted close and not because the script had no steps
    // left.
    EXPECT_FALSE(s.tk.ranOutOfScript);
    EXPECT_THAT(s.au.replaced, IsEmpty());
    EXPECT_EQ(s.au.saves, 0);
    EXPECT_THAT(s.au.addedPaths, IsEmpty());
    EXPECT_THAT(tail(s.au.calls(), 4), ::testing::ElementsAreArray(ClosingCalls));
    EXPECT_EQ(s.au.closes, 1);
    EXPECT_TRUE(s.au.serverInstance.expired());
    EXPECT_THAT(s.tk.messages, IsEmpty());
}

TEST(MainWait, WaitsForAnEventBeforeEveryPump) {
    Session s;
    // Two steps make two rounds of the loop, enough to show that the wait is repeated and not done
    // just once before the loop.
    s.tk.then([](FakeWindow&) {}).closeWindow();
    s.run();
    std::vector<std::string> loop;
    for (const auto& e : s.tk.events)
        if (e == "wait" || e == "pump") loop.push_back(e);
    EXPECT_THAT(loop, ElementsAre("wait", "pump", "wait", "pump"));
}

TEST(MainWait, ShowsTheWindowOnceAfterTheRowsAreBuilt) {
    Session s;
    bool filledWhenShown = false;
    // Runs as a script step, so it sees the window as the user would at the first event. The flag
    // starts false, so a step that never runs fails the test too.
    s.tk.then([&](FakeWindow& w) {
        filledWhenShown = w.visible() && w.get(window::NewFileBox, 2).value == u"C:\\Parts\\B.ipt";
    });
    s.tk.closeWindow();
    s.run();
    EXPECT_TRUE(filledWhenShown);
    EXPECT_EQ(s.window().shows, 1);
}

// The document goes to the CAD application while the server still holds it open, and the window
// is unloaded between the hand-off and the server's close.
TEST(MainClosing, HandsOverThenUnloadsThenClosesTheServer) {
    Session s;
    // One timeline of the window's events and the outside calls.
    s.au.failWhen = [&](const Call& c) {
        s.tk.events.push_back(c.describe());
        return false;
    };
    s.tk.closeWindow();
    s.run();
    const auto& ev = s.tk.events;
    const auto open = std::find(ev.begin(), ev.end(), "documents.Open(str&,bool)");
    const auto unload = std::find(ev.begin(), ev.end(), "unload");
    const auto close = std::find(ev.begin(), ev.end(), "server.CloseServer()");
    // Only this position needs a guard. A missing open or unload is found as end(), which cannot
    // be less than the position after it, so the comparisons below fail by themselves.
    ASSERT_NE(close, ev.end());
    EXPECT_LT(open, unload);
    EXPECT_LT(unload, close);
}

// Finding no CAD application is silent and does not cut the closing sequence short: the window is
// still unloaded and the server still closed.
TEST(MainClosing, NoCadApplicationRunningStillUnloadsAndClosesTheServer) {
    Session s;
    s.au.cadRunning = false;
    s.tk.closeWindow();
    s.run();
    EXPECT_THAT(s.au.cadOpened, IsEmpty());
    EXPECT_THAT(s.tk.messages, IsEmpty());
    EXPECT_TRUE(s.window().unloaded);
    EXPECT_EQ(s.au.closes, 1);
    EXPECT_EQ(s.au.calls().back(), "server.CloseServer()");
    EXPECT_TRUE(s.au.serverInstance.expired());
}

// A server that writes another path into every string handed to it by reference, and hands out
// objects that do the same.
class RewritingObject final : public automation::Dispatch {
  public:
    RewritingObject(Object inner, std::u16string written)
        : inner_(std::move(inner)), written_(std::move(written)) {}

    Value invoke(const automation::Member& member, CallKind kind, std::span<Arg> args) override {
        // Works on a copy so that unwrapping the objects below leaves the caller's arguments as
        // they were.
        std::vector<Arg> forwarded(args.begin(), args.end());
        // Objects that this class handed out come back as arguments, such as the document given to
        // AddDocument. They are replaced by what they wrap, so the inner fake receives its own
        // objects.
        for (Arg& a : forwarded)
            if (auto* o = std::get_if<Object>(&a.value); o && !o->isNone())
                if (auto* own = dynamic_cast<RewritingObject*>(o->shared().get()))
                    a.value = own->inner_;
        Value result = inner_->invoke(member, kind, forwarded);
        // Writes after the inner call, so the fake records the path it was really given and only
        // the caller's variable ends up changed.
        for (Arg& a : args)
            if (a.isRef()) *a.ref = written_;
        // Wrapping returned objects carries the rewriting down the chain, for example to the save
        // set that receives a path by reference.
        if (auto* o = std::get_if<Object>(&result); o && !o->isNone()) return wrap(*o);
        return result;
    }
    // Without this wrap the rewriting would end at the first interface query, as the caller would
    // go on with the plain inner object.
    Object queryInterface(automation::Guid iid) override {
        return wrap(inner_->queryInterface(iid));
    }
    Object wrap(Object o) const {
        return Object(std::make_shared<RewritingObject>(std::move(o), written_));
    }

  private:
    Object inner_;
    std::u16string written_;
};

class RewritingServerAutomation final : public FakeAutomation {
  public:
    Object createByClassId(automation::Guid clsid, automation::Guid iid) override {
        // The temporary wraps nothing and is never invoked; it only supplies the decoy text and
        // its wrap().
        return RewritingObject(Object(), u"C:\\Elsewhere\\Decoy.iam")
            .wrap(FakeAutomation::createByClassId(clsid, iid));
    }
};

TEST(MainByReference, AServerWritingIntoThePathRedirectsNeitherTheSaveNorTheHandOff) {
    // The fakes are put together by hand so that the rewriting automation takes the place of the
    // plain one.
    FakeToolkit tk;
    RewritingServerAutomation au;
    FakeProcess pr;
    FakeFileSystem fs;
    FakeDocumentLocks locks;
    pr.args = u"C:\\Designs\\Frame.iam";
    au.referencePaths = {u"C:\\Parts\\A.ipt"};
    tk.click(window::SetButton);
    driver::Main(tk, au, pr, fs, locks);
    // By now the server has overwritten the variable passed to OpenDocument. If that same variable
    // were used again, the decoy path would appear here and in the hand-off below.
    EXPECT_THAT(au.addedPaths, ElementsAre(u"C:\\Designs\\Frame.iam"));
    EXPECT_EQ(au.saves, 1);
    ASSERT_EQ(au.cadOpened.size(), 1u);
    EXPECT_EQ(au.cadOpened[0].first, u"C:\\Designs\\Frame.iam");
    // Still by reference, as the server's interface has it.
    EXPECT_THAT(au.calls(), ::testing::Contains("server.OpenDocument(str&)"));
    EXPECT_THAT(au.calls(), ::testing::Contains("saveset.AddDocument(obj,str&)"));
}

} // namespace
} // namespace bm::fakes
