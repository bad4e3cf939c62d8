// What the automation seam gives with the document server behind it, run against the fake
// natively and against COM with the replacement document server under Wine, so that the fake
// can't drift from the components it stands for.

#include "contract/automation_contract.hpp"

#include "components/cad_application.hpp"
#include "components/document_server.hpp"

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

const std::vector<std::u16string> Parts = {u"Bracket.ipt", u"Plate.ipt", u"Bolt.ipt"};

// One case's backend with a server that has opened a document of three references.
struct World {
    std::unique_ptr<AutomationBed> bed = makeAutomationBed();
    std::u16string path = bed->document(Parts);
    Object server = ds::create(bed->automation());
    Object document = ds::OpenDocument(server, path);

    ~World() {
        try {
            ds::CloseServer(server);
        } catch (const Failure&) {
        }
    }
    Object list() { return ds::ReferencedFiles(document); }
    Object reference(std::int32_t k) { return ds::Item(list(), k); }
};

std::int32_t failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        EXPECT_FALSE(f.description().empty()) << "a failure without a description";
        return f.number();
    }
    return 0;
}

automation::Value call(const Object& on, Member member, CallKind kind, std::vector<Arg> args = {}) {
    return on->invoke(member, kind, args);
}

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
    {"TheListCountsTheReferences",
     [](World& w) { EXPECT_EQ(automation::toInt32(ds::Count(w.list())), 3); }},
    {"ItemGivesEachReferenceInOrder",
     [](World& w) {
         for (std::int32_t k = 1; k <= 3; ++k)
             EXPECT_EQ(ds::FilePath(w.reference(k)), w.bed->partPath(Parts[std::size_t(k) - 1]));
     }},
    {"ItemOutsideTheListIsABadIndex",
     [](World& w) {
         EXPECT_EQ(failure([&] { w.reference(0); }), hr::BadIndex);
         EXPECT_EQ(failure([&] { w.reference(4); }), hr::BadIndex);
     }},
    {"APropertyReadCalledAsAMethodAloneIsNotFound",
     [](World& w) {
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
         const Object moved = w.reference(2);
         call(moved, Member::dispid(ds::dispid::ReplaceTarget), CallKind::MethodOrGet,
              {Arg::byValue(w.bed->movedPart(Parts[1]))});
         EXPECT_EQ(ds::FilePath(w.reference(2)), w.bed->movedPart(Parts[1]));
     }},
    {"AnUnknownMemberIsNotFoundAndAnUnknownNameUnknown",
     [](World& w) {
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
         EXPECT_EQ(ds::FilePath(w.reference(2)), w.bed->partPath(Parts[1]));
     }},
    {"AnEmptyNewTargetIsAnInvalidArgument",
     [](World& w) {
         EXPECT_EQ(failure([&] { ds::ReplaceTarget(w.reference(1), u""); }), hr::InvalidArg);
         EXPECT_EQ(ds::FilePath(w.reference(1)), w.bed->partPath(Parts[0]));
     }},
    {"TheSaveSetSavesTheDocumentItOpened",
     [](World& w) {
         ds::ReplaceTarget(w.reference(3), w.bed->movedPart(Parts[2]));
         ds::AddDocument(ds::SaveSet(w.server), w.document, w.path);
         ds::PerformSave(ds::SaveSet(w.server));
     }},
    {"TheSaveSetTakesOnlyADocumentOfItsServer",
     [](World& w) {
         EXPECT_EQ(failure([&] { ds::AddDocument(ds::SaveSet(w.server), w.list(), w.path); }),
                   hr::InvalidArg);
     }},
    {"AStringByReferenceIsTheCallersOwn",
     [](World& w) {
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
         EXPECT_EQ(failure([&] { components::cad::attach(au); }), hr::OperationUnavailable);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutomationContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
