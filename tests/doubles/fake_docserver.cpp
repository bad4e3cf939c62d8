/*
 * Builds the document server double as a tree of FakeObjects whose handlers are closures over one
 * shared Server record. makeDocumentServer gives the root; OpenDocument leads to a document, its
 * list and then single references, while SaveSet leads to an object that queues documents for
 * PerformSave. Handlers read their arguments first, then check that the document is still open,
 * and only then change anything. The objects of one document share its OpenedDocument record, and
 * the DocumentStore decides where documents come from, which targets are refused and what a save
 * does.
 */
#include "doubles/fake_docserver.hpp"

#include "components/document_server.hpp"
#include "doubles/fake_automation.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace bm::fakes {

namespace ds = components::docserver;
using automation::Arg;
using automation::Object;

std::string serverMemberName(std::int32_t dispid) {
    for (const auto& m : ServerMembers)
        if (m.dispid == dispid) return m.name;
    return "#" + std::to_string(dispid);
}

namespace {

std::u16string quoted(std::u16string_view s) {
    return u"\"" + std::u16string(s) + u"\"";
}

// Arguments as the replacement server reads them: a string by value or by reference, an
// integer by value, an object by value; anything else is a type mismatch.
const std::u16string& stringAt(std::span<Arg> a, std::size_t i) {
    // The result refers to the caller's own string, so the handlers copy it before they call the
    // store.
    if (a[i].isRef()) return *a[i].ref;
    if (auto* s = std::get_if<std::u16string>(&a[i].value)) return *s;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

std::int32_t integerAt(std::span<Arg> a, std::size_t i) {
    // Whether it is a reference is tested first, so an integer passed by reference is refused as a
    // type mismatch and not read through.
    if (auto* n = a[i].isRef() ? nullptr : std::get_if<std::int32_t>(&a[i].value)) return *n;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

const Object& objectAt(std::span<Arg> a, std::size_t i) {
    if (auto* o = a[i].isRef() ? nullptr : std::get_if<Object>(&a[i].value)) return *o;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

void checkOpen(const OpenedDocument& d) {
    if (!d.open)
        throw Failure(serverhr::Closed,
                      u"The document " + quoted(d.path) + u" was closed together with its server.");
}

// What the objects of one server share. Their handlers hold it by shared_ptr, so it lives as long
// as any of them; au and store are plain references and must outlive them all.
struct Server {
    FakeAutomation& au;
    DocumentStore& store;
    // Document objects are held weakly because their handlers own this record: a strong pointer
    // would close a cycle and the server would never be released.
    std::vector<std::pair<std::weak_ptr<automation::Dispatch>, std::shared_ptr<OpenedDocument>>>
        documents;
    SaveEntries saveSet;
};

using Handler = std::function<Value(std::span<Arg>)>;

// An object of the server with the members of its role from the table, each of which checks
// its number of arguments before it runs.
std::shared_ptr<FakeObject> object(FakeAutomation& au, const char* role, automation::Guid iid,
                                   bool offersIid,
                                   const std::vector<std::pair<std::int32_t, Handler>>& handlers) {
    std::set<std::u16string> iids;
    if (offersIid) iids.insert(std::u16string(iid));
    auto o = std::make_shared<FakeObject>(au, role, iids);
    for (const auto& [dispid, handler] : handlers) {
        // Each dispid given here must have its row in ServerMembers, since the kind, argument
        // count and name all come from that row.
        const auto m = std::find_if(ServerMembers.begin(), ServerMembers.end(),
                                    [&](const ServerMember& s) { return s.dispid == dispid; });
        // This check is what lets the handlers index their arguments without a test of their own:
        // AddDocument declares 2, so a call with 1 fails here before a[1] is read.
        o->on(dispid, m->kind, [count = m->arguments, handler](std::span<Arg> a) -> Value {
            if (a.size() != count)
                throw Failure(serverhr::BadParamCount, u"Invalid number of parameters.");
            return handler(a);
        });
        const std::string name = m->name;
        o->name(std::u16string(name.begin(), name.end()), dispid);
    }
    return o;
}

std::shared_ptr<FakeObject> reference(const std::shared_ptr<Server>& s,
                                      const std::shared_ptr<OpenedDocument>& d, std::int32_t k) {
    // Clients count references from 1 and refs counts from 0, so k = 1 is at 0. Item has already
    // limited k to the targets there are.
    const auto at = static_cast<std::size_t>(k - 1);
    return object(s->au, "ref", ds::ReferenceIid, true,
                  {{ds::dispid::FilePath,
                    [d, at](std::span<Arg>) -> Value {
                        checkOpen(*d);
                        return d->refs.at(at);
                    }},
                   {ds::dispid::ReplaceTarget, [s, d, k, at](std::span<Arg> a) -> Value {
                        const std::u16string target = stringAt(a, 0);
                        checkOpen(*d);
                        if (target.empty())
                            throw Failure(hr::InvalidArg,
                                          u"No new target was given: the path is empty.");
                        // The store refuses a target by throwing, so this comes before the
                        // assignment: a refused replacement leaves the old target in place and is
                        // never reported as replaced.
                        s->store.checkTarget(*d, k, target);
                        d->refs.at(at) = target;
                        s->store.replacedTarget(*d, k, target);
                        return {};
                    }}});
}

std::shared_ptr<FakeObject> list(const std::shared_ptr<Server>& s,
                                 const std::shared_ptr<OpenedDocument>& d) {
    return object(s->au, "list", ds::ReferenceListIid, true,
                  {{ds::dispid::Count,
                    [s, d](std::span<Arg>) -> Value {
                        checkOpen(*d);
                        return s->store.countOf(*d);
                    }},
                   {ds::dispid::Item, [s, d](std::span<Arg> a) -> Value {
                        const std::int32_t k = integerAt(a, 0);
                        checkOpen(*d);
                        // The bound is the real number of targets, not what Count answered: with 3
                        // targets and a Count scripted as 5, Item(4) fails here. Testing k < 1
                        // first keeps a negative k out of the cast to an unsigned size.
                        if (k < 1 || static_cast<std::size_t>(k) > d->refs.size())
                            throw Failure(hr::BadIndex, u"Invalid index.");
                        return Object(reference(s, d, k));
                    }}});
}

std::shared_ptr<FakeObject> document(const std::shared_ptr<Server>& s,
                                     const std::shared_ptr<OpenedDocument>& d) {
    // The store is asked once, when the object is made, so a later change of its answer affects
    // only documents opened after it.
    return object(s->au, "doc", ds::DocumentIid, s->store.documentOffersInterface(),
                  {{ds::dispid::ReferencedFiles, [s, d](std::span<Arg>) -> Value {
                        checkOpen(*d);
                        return Object(list(s, d));
                    }}});
}

std::shared_ptr<FakeObject> saveSet(const std::shared_ptr<Server>& s) {
    return object(
        s->au, "saveset", ds::SaveSetIid, true,
        {{ds::dispid::AddDocument,
          [s](std::span<Arg> a) -> Value {
              const Object& given = objectAt(a, 0);
              const std::u16string path = stringAt(a, 1);
              for (const auto& [o, d] : s->documents) {
                  // A document is recognised by the identity of its object. An entry whose object
                  // was released locks to null, so an empty argument is ruled out first; otherwise
                  // it could match such an entry.
                  if (given.isNone() || o.lock() != given.shared()) continue;
                  checkOpen(*d);
                  if (path.empty())
                      throw Failure(hr::InvalidArg,
                                    u"No path to save under was given: the path is empty.");
                  // Earlier entries are not looked at, so a document added twice is queued twice,
                  // each time with its own path.
                  s->saveSet.emplace_back(d, path);
                  s->store.addedToSaveSet(*d, path);
                  return {};
              }
              throw Failure(hr::InvalidArg, u"The object given is not a document of this server.");
          }},
         {ds::dispid::PerformSave, [s](std::span<Arg>) -> Value {
              // The store edits the set itself, so what it leaves there stays queued for the next
              // PerformSave, even when it throws.
              s->store.saveDocuments(s->saveSet);
              return {};
          }}});
}

} // namespace

std::shared_ptr<FakeObject> makeDocumentServer(FakeAutomation& au, DocumentStore& store) {
    auto s = std::make_shared<Server>(Server{au, store, {}, {}});
    return object(
        au, "server", ds::ServerIid, true,
        {{ds::dispid::OpenDocument,
          [s](std::span<Arg> a) -> Value {
              const std::u16string path = stringAt(a, 0);
              if (path.empty())
                  throw Failure(hr::InvalidArg, u"No document path was given: the path is empty.");
              // Closed records are left out, so a path opened again after CloseServer can't be
              // given a record on which every call fails.
              std::vector<std::shared_ptr<OpenedDocument>> held;
              for (const auto& [o, d] : s->documents)
                  if (d->open) held.push_back(d);
              auto d = s->store.openDocument(path, held);
              auto doc = document(s, d);
              s->documents.emplace_back(doc, d);
              // One is counted per open entry, plus this one: with two open the store hears 3,
              // even if it gave back one of those two records.
              s->store.documentsHeld(held.size() + 1);
              return Object(doc);
          }},
         {ds::dispid::SaveSet, [s](std::span<Arg>) -> Value { return Object(saveSet(s)); }},
         {ds::dispid::CloseServer, [s](std::span<Arg>) -> Value {
              // Its documents stay known as its own, closed.
              for (const auto& [o, d] : s->documents)
                  d->open = false;
              // A save set object may outlive the close; emptying the shared entries keeps its
              // PerformSave from saving what was queued before.
              s->saveSet.clear();
              s->store.serverClosed();
              return {};
          }}});
}

} // namespace bm::fakes
