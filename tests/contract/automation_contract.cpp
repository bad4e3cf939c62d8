// What the automation seam gives with the document server behind it, run against the fake
// natively and against COM with the replacement document server under Wine, so that the fake
// can't drift from the components it stands for.

#include "contract/automation_contract.hpp"

#include "components/cad_application.hpp"
#include "components/document_server.hpp"
#include "doubles/fake_docserver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace bm::contract {
namespace {

namespace ds = components::docserver;
using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::Object;

// Reference k of the opened document is Parts[k - 1]. The cases write the size out as 3 and use 4
// as the first index past the end, so adding a name here means changing those numbers too.
const std::vector<std::u16string> Parts = {u"Bracket.ipt", u"Plate.ipt", u"Bolt.ipt"};

// One case's backend with a server that has opened a document of three references.
struct World {
    // The members initialise in this order, each needing the ones before it: the bed writes the
    // document, then its automation creates the server that opens it. Destruction runs backwards,
    // so both objects are released while the bed still exists.
    std::unique_ptr<AutomationBed> bed = makeAutomationBed();
    std::u16string path = bed->document(Parts);
    Object server = ds::create(bed->automation());
    Object document = ds::OpenDocument(server, path);

    // The body runs before any member is destroyed, so the server closes with its bed still there.
    // A Failure leaving a destructor would end the whole test program, hence the empty handler.
    ~World() {
        try {
            ds::CloseServer(server);
        } catch (const Failure&) {
        }
    }
    // Asked anew on each call, so a case sees the document's present state; once the server has
    // closed, this call itself throws.
    Object list() { return ds::ReferencedFiles(document); }
    Object reference(std::int32_t k) { return ds::Item(list(), k); }
};

// Turns an action's outcome into a number to compare: 0 when nothing was thrown, otherwise the
// Failure's number. Every expected failure therefore also has its description checked, without
// stopping the case. Exceptions of other types pass through and fail the test.
std::int32_t failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        EXPECT_FALSE(f.description().empty()) << "a failure without a description";
        return f.number();
    }
    return 0;
}

// Goes past the ds functions straight to invoke, so that a case can pair a member with the wrong
// kind or the wrong arguments.
automation::Value call(const Object& on, Member member, CallKind kind, std::vector<Arg> args = {}) {
    return on->invoke(member, kind, args);
}

using fakes::ServerMember;
using fakes::ServerMembers;

// The object of the member's role in the world.
Object holder(World& w, const ServerMember& m) {
    const std::string role = m.role;
    if (role == "server") return w.server;
    if (role == "doc") return w.document;
    if (role == "list") return w.list();
    if (role == "ref") return w.reference(1);
    // Whatever role is not matched above gets the save set, so a new role in the table needs a
    // branch of its own.
    return ds::SaveSet(w.server);
}

// Arguments that the member takes, and arguments of the wrong form, as the components pass them.
struct Arguments {
    // Both lists have the same length for a member, so a call with wrongForm can fail only by an
    // argument's form and not by the count.
    std::vector<Arg> good, wrongForm;
};

// The path comes in by reference because the byRef arguments refer to it after this function
// returns; the caller's string has to outlive the calls.
Arguments argumentsOf(World& w, const ServerMember& m, std::u16string& path) {
    const std::string name = m.name;
    if (name == "OpenDocument") return {{Arg::byRef(path)}, {Arg::byValue(std::int32_t{1})}};
    if (name == "Item")
        return {{Arg::byValue(std::int32_t{1})}, {Arg::byValue(std::u16string(u"1"))}};
    if (name == "ReplaceTarget")
        return {{Arg::byValue(w.bed->movedPart(Parts[0]))}, {Arg::byValue(std::int32_t{1})}};
    // Only the first argument is wrong here, a string where the document belongs; the second stays
    // good.
    if (name == "AddDocument")
        return {{Arg::byValue(w.document), Arg::byRef(path)},
                {Arg::byValue(std::u16string(path)), Arg::byRef(path)}};
    // Members without arguments get two empty lists, and eachMemberAsDeclared then skips the
    // checks for too few and for wrong form.
    return {};
}

std::string kindName(CallKind k) {
    switch (k) {
    case CallKind::Method:
        return "method";
    case CallKind::PropertyGet:
        return "property read";
    case CallKind::PropertyPut:
        return "property write";
    case CallKind::MethodOrGet:
        return "method or read";
    }
    return {};
}

// Widens char by char, which is right for ASCII names only.
std::u16string wideName(const char* name) {
    return std::u16string(name, name + std::char_traits<char>::length(name));
}

// Each member of the server, in a world of its own: reached by its DISPID and by its name in any
// case, with the kind it is declared with or by method-or-get; not reached by another kind; its
// arguments counted and their forms checked.
void eachMemberAsDeclared(const ServerMember& m) {
    SCOPED_TRACE(m.name);
    // A world per member, because some calls change it: a replaced target would otherwise show up
    // in the next member's checks.
    World w;
    std::u16string path = w.path;
    const Object on = holder(w, m);
    const Member id = Member::dispid(m.dispid);
    Arguments a = argumentsOf(w, m, path);
    // With the lower-case call below, a member succeeds five times on the same object: two kinds,
    // each by DISPID and by name, and once more. A member in the table must therefore bear being
    // repeated with the same arguments.
    for (const CallKind kind : {m.kind, CallKind::MethodOrGet}) {
        SCOPED_TRACE(kindName(kind));
        EXPECT_EQ(failure([&] { call(on, id, kind, a.good); }), 0);
        EXPECT_EQ(failure([&] { call(on, Member::named(wideName(m.name)), kind, a.good); }), 0);
    }
    std::u16string lower = wideName(m.name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    EXPECT_EQ(failure([&] { call(on, Member::named(lower), m.kind, a.good); }), 0);
    // The arguments stay good, so the kind is the only thing that can be refused.
    const CallKind other = m.kind == CallKind::Method ? CallKind::PropertyGet : CallKind::Method;
    EXPECT_EQ(failure([&] { call(on, id, other, a.good); }), hr::MemberNotFound) << kindName(other);
    // One extra argument serves two checks: as the value of a property write, which no member in
    // the table may accept, and as one argument too many for the declared kind. AddDocument, for
    // example, gets three instead of two.
    std::vector<Arg> put = a.good;
    put.push_back(Arg::byValue(std::int32_t{0}));
    EXPECT_EQ(failure([&] { call(on, id, CallKind::PropertyPut, put); }), hr::MemberNotFound);
    EXPECT_EQ(failure([&] { call(on, id, m.kind, put); }), fakes::serverhr::BadParamCount)
        << "one argument too many";
    if (!a.good.empty()) {
        std::vector<Arg> fewer(a.good.begin(), a.good.end() - 1);
        EXPECT_EQ(failure([&] { call(on, id, m.kind, fewer); }), fakes::serverhr::BadParamCount)
            << "one argument too few";
        EXPECT_EQ(failure([&] { call(on, id, m.kind, a.wrongForm); }), hr::TypeMismatch)
            << "an argument of the wrong form";
    }
}

// The name becomes part of the test's name, so it may hold only letters and digits.
struct AutomationCase {
    const char* name;
    std::function<void(World&)> check;
};

class AutomationContract : public ::testing::TestWithParam<AutomationCase> {};

TEST_P(AutomationContract, Holds) {
    World w;
    GetParam().check(w);
}

const AutomationCase Cases[] = {
    {"EveryMemberIsReachedAsDeclaredAndCountsAndChecksItsArguments",
     [](World&) {
         // The case's own world goes unused, since each member builds another.
         for (const ServerMember& m : ServerMembers)
             eachMemberAsDeclared(m);
     }},
    {"EmptyPathsAreInvalidArguments",
     [](World& w) {
         // A named string, because these functions pass the path by reference.
         std::u16string none;
         EXPECT_EQ(failure([&] { ds::OpenDocument(w.server, none); }), hr::InvalidArg);
         EXPECT_EQ(failure([&] { ds::AddDocument(ds::SaveSet(w.server), w.document, none); }),
                   hr::InvalidArg);
     }},
    {"AMissingNewTargetIsNotFoundAndTheReferenceKeepsItsTarget",
     [](World& w) {
         // The skip returns from this lambda only, which is enough as Holds does nothing after the
         // check.
         const auto missing = w.bed->missingPart();
         if (!missing) GTEST_SKIP() << "the documents have no disk under them";
         EXPECT_EQ(failure([&] { ds::ReplaceTarget(w.reference(1), *missing); }), hr::FileNotFound);
         EXPECT_EQ(ds::FilePath(w.reference(1)), w.bed->partPath(Parts[0]));
     }},
    {"AfterTheServerClosedItsDocumentsAreClosedAndItOpensAgain",
     [](World& w) {
         // Fetched before the close: afterwards w.list() would throw by itself and the old objects
         // would never be tried.
         const Object list = w.list(), ref = w.reference(1);
         ds::CloseServer(w.server);
         EXPECT_EQ(failure([&] { ds::Count(list); }), fakes::serverhr::Closed);
         EXPECT_EQ(failure([&] { ds::FilePath(ref); }), fakes::serverhr::Closed);
         EXPECT_EQ(failure([&] { ds::ReferencedFiles(w.document); }), fakes::serverhr::Closed);
         EXPECT_EQ(failure([&] { ds::AddDocument(ds::SaveSet(w.server), w.document, w.path); }),
                   fakes::serverhr::Closed);
         const Object again = ds::OpenDocument(w.server, w.path);
         EXPECT_EQ(automation::toInt32(ds::Count(ds::ReferencedFiles(again))), 3);
     }},
    {"ADocumentOpenedTwiceIsOneDocument",
     [](World& w) {
         // Nothing is saved in between, so the moved target can be seen through the second handle
         // only if both stand for the same open document.
         ds::ReplaceTarget(w.reference(2), w.bed->movedPart(Parts[1]));
         const Object again = ds::OpenDocument(w.server, w.path);
         EXPECT_EQ(ds::FilePath(ds::Item(ds::ReferencedFiles(again), 2)),
                   w.bed->movedPart(Parts[1]));
     }},
    {"TheListCountsTheReferences",
     [](World& w) { EXPECT_EQ(automation::toInt32(ds::Count(w.list())), 3); }},
    {"ItemGivesEachReferenceInOrder",
     [](World& w) {
         // Item counts from 1 and Parts from 0: k = 1 is compared with Parts[0].
         for (std::int32_t k = 1; k <= 3; ++k)
             EXPECT_EQ(ds::FilePath(w.reference(k)), w.bed->partPath(Parts[std::size_t(k) - 1]));
     }},
    {"ItemOutsideTheListIsABadIndex",
     [](World& w) {
         // 0 and 4 are the nearest indexes on either side of the valid 1 to 3.
         EXPECT_EQ(failure([&] { w.reference(0); }), hr::BadIndex);
         EXPECT_EQ(failure([&] { w.reference(4); }), hr::BadIndex);
     }},
    {"APropertyReadCalledAsAMethodAloneIsNotFound",
     [](World& w) {
         // Item gets the argument it needs, so that the refusal is about the kind and not the
         // count.
         std::vector<Arg> one{Arg::byValue(std::int32_t{1})};
         EXPECT_EQ(failure([&] {
                       call(w.list(), Member::dispid(ds::dispid::Item), CallKind::Method, one);
                   }),
                   hr::MemberNotFound);
         EXPECT_EQ(
             failure([&] { call(w.list(), Member::dispid(ds::dispid::Count), CallKind::Method); }),
             hr::MemberNotFound);
     }},
    {"AMethodCalledAsAPropertyReadIsNotFound",
     [](World& w) {
         std::u16string path = w.path;
         EXPECT_EQ(failure([&] {
                       call(w.server, Member::dispid(ds::dispid::OpenDocument),
                            CallKind::PropertyGet, {Arg::byRef(path)});
                   }),
                   hr::MemberNotFound);
     }},
    {"MethodOrGetReachesBothKinds",
     [](World& w) {
         EXPECT_EQ(call(w.list(), Member::dispid(ds::dispid::Count), CallKind::MethodOrGet),
                   automation::Value(std::int32_t{3}));
         // Count above is a property and ReplaceTarget a method. The target is read back through a
         // newly fetched reference, to show that the call took effect.
         const Object moved = w.reference(2);
         call(moved, Member::dispid(ds::dispid::ReplaceTarget), CallKind::MethodOrGet,
              {Arg::byValue(w.bed->movedPart(Parts[1]))});
         EXPECT_EQ(ds::FilePath(w.reference(2)), w.bed->movedPart(Parts[1]));
     }},
    {"AnUnknownMemberIsNotFoundAndAnUnknownNameUnknown",
     [](World& w) {
         // A DISPID goes directly to the call, while a name must first be resolved; hence two
         // different numbers.
         EXPECT_EQ(failure([&] { call(w.server, Member::dispid(0x0300FFFF), CallKind::Method); }),
                   hr::MemberNotFound);
         EXPECT_EQ(
             failure([&] { call(w.server, Member::named(u"NoSuchMember"), CallKind::Method); }),
             hr::UnknownName);
     }},
    {"AnInterfaceNotOfferedFails",
     [](World& w) {
         EXPECT_EQ(failure([&] { w.list()->queryInterface(ds::DocumentIid); }), hr::NoInterface);
     }},
    {"AReferenceTakesAMatchingFileAsItsNewTarget",
     [](World& w) {
         ds::ReplaceTarget(w.reference(1), w.bed->movedPart(Parts[0]));
         EXPECT_EQ(ds::FilePath(w.reference(1)), w.bed->movedPart(Parts[0]));
         // The neighbouring reference must keep its target.
         EXPECT_EQ(ds::FilePath(w.reference(2)), w.bed->partPath(Parts[1]));
     }},
    {"AnEmptyNewTargetIsAnInvalidArgument",
     [](World& w) {
         EXPECT_EQ(failure([&] { ds::ReplaceTarget(w.reference(1), u""); }), hr::InvalidArg);
         EXPECT_EQ(ds::FilePath(w.reference(1)), w.bed->partPath(Parts[0]));
     }},
    {"TheSaveSetSavesTheDocumentItOpened",
     [](World& w) {
         // No expectation is needed: a Failure from any of the three calls fails the test. What
         // was written to the file isn't checked.
         ds::ReplaceTarget(w.reference(3), w.bed->movedPart(Parts[2]));
         ds::AddDocument(ds::SaveSet(w.server), w.document, w.path);
         ds::PerformSave(ds::SaveSet(w.server));
     }},
    {"TheSaveSetTakesOnlyADocumentOfItsServer",
     [](World& w) {
         // The list is an object, so its form is right and the answer is InvalidArg, not the
         // TypeMismatch that a string gets.
         EXPECT_EQ(failure([&] { ds::AddDocument(ds::SaveSet(w.server), w.list(), w.path); }),
                   hr::InvalidArg);
     }},
    {"AStringByReferenceIsTheCallersOwn",
     [](World& w) {
         // A copy goes in by reference, so that any change the server made to it would show
         // against w.path.
         std::u16string path = w.path;
         const Object again = ds::OpenDocument(w.server, path);
         EXPECT_EQ(path, w.path);
         EXPECT_FALSE(again.isNone());
     }},
    {"CreationAndAttachFailWithTheSystemsNumbers",
     [](World& w) {
         automation::Automation& au = w.bed->automation();
         EXPECT_EQ(failure([&] {
                       au.createByClassId(u"{0B1D5C3E-7A2F-4E6B-9C8D-112233445566}", ds::ServerIid);
                   }),
                   hr::ClassNotRegistered);
         EXPECT_EQ(failure([&] { au.createByProgId(u"Brindlemark.NoSuchThing"); }),
                   hr::InvalidClassString);
         // Relies on the bed's promise that no CAD application runs.
         EXPECT_EQ(failure([&] { components::cad::attach(au); }), hr::OperationUnavailable);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutomationContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
