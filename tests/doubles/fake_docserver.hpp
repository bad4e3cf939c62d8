#pragma once
// The document server's double, for the window's tests and the batch program's alike: its
// members, their dispatch ids, declared kinds and arguments in one table, checked and failed in
// one way, as the replacement server does. Where the documents come from, and what a save does,
// is the store's: a scripted list of targets for the window, the vault for the batch.

#include "components/document_server.hpp"
#include "platform/automation.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bm::fakes {

using automation::CallKind;
using automation::Value;
class FakeAutomation;
class FakeObject;

// One member of the document server as the replacement server declares it.
struct ServerMember {
    const char* role; // the object that has it: "server", "doc", "list", "ref", "saveset"
    const char* name;
    std::int32_t dispid;
    CallKind kind; // Method or PropertyGet; MethodOrGet reaches either
    std::size_t arguments;
};
// As the replacement server declares them (replacements/docserver_com/objects.cpp): the list's
// default member Item is a property read, which automation clients reach by method-or-get.
inline constexpr std::array<ServerMember, 10> ServerMembers{{
    {"server", "OpenDocument", components::docserver::dispid::OpenDocument, CallKind::Method, 1},
    {"server", "CloseServer", components::docserver::dispid::CloseServer, CallKind::Method, 0},
    {"server", "SaveSet", components::docserver::dispid::SaveSet, CallKind::PropertyGet, 0},
    {"doc", "ReferencedFiles", components::docserver::dispid::ReferencedFiles,
     CallKind::PropertyGet, 0},
    {"list", "Count", components::docserver::dispid::Count, CallKind::PropertyGet, 0},
    {"list", "Item", components::docserver::dispid::Item, CallKind::PropertyGet, 1},
    {"ref", "FilePath", components::docserver::dispid::FilePath, CallKind::PropertyGet, 0},
    {"ref", "ReplaceTarget", components::docserver::dispid::ReplaceTarget, CallKind::Method, 1},
    {"saveset", "AddDocument", components::docserver::dispid::AddDocument, CallKind::Method, 2},
    {"saveset", "PerformSave", components::docserver::dispid::PerformSave, CallKind::Method, 0},
}};

// The member's name for a log, "#<id>" for one the server doesn't have.
std::string serverMemberName(std::int32_t dispid);

// Failure numbers the server gives besides the system's.
namespace serverhr {
inline constexpr std::int32_t BadParamCount = static_cast<std::int32_t>(0x8002000Eu);
inline constexpr std::int32_t NotADocument = static_cast<std::int32_t>(0x80040201u);
inline constexpr std::int32_t IdentityMismatch = static_cast<std::int32_t>(0x80040205u);
inline constexpr std::int32_t Closed = static_cast<std::int32_t>(0x80040207u);
} // namespace serverhr

// A document as a server holds it open: every object that refers to it sees the same targets.
// Closing the server closes it, and every call on it fails from then on.
struct OpenedDocument {
    std::u16string path;
    std::vector<std::u16string> refs;
    bool open = true;
};

using SaveEntries = std::vector<std::pair<std::shared_ptr<OpenedDocument>, std::u16string>>;

class DocumentStore {
  public:
    virtual ~DocumentStore() = default;
    // The document at path, opened; one of `held` (this server's open documents) when it is
    // that one again. Throws Failure as the server would: no such file, not a document.
    virtual std::shared_ptr<OpenedDocument>
    openDocument(const std::u16string& path,
                 const std::vector<std::shared_ptr<OpenedDocument>>& held) = 0;
    // The server holds this many document objects now.
    virtual void documentsHeld(std::size_t) {}
    virtual bool documentOffersInterface() const { return true; }
    // What Count answers.
    virtual Value countOf(const OpenedDocument& d) {
        return static_cast<std::int32_t>(d.refs.size());
    }
    // Throws Failure when reference k (from 1) can't take the target, which is not empty.
    virtual void checkTarget(const OpenedDocument& d, std::int32_t k,
                             const std::u16string& target) = 0;
    // After reference k took the target.
    virtual void replacedTarget(const OpenedDocument&, std::int32_t, const std::u16string&) {}
    virtual void addedToSaveSet(const OpenedDocument&, const std::u16string&) {}
    // Saves the entries in order, leaving in them those that stay in the save set; throws the
    // first failure once every entry was tried.
    virtual void saveDocuments(SaveEntries& entries) = 0;
    virtual void serverClosed() {}
};

// A new document server over the store; every call is logged through au.
std::shared_ptr<FakeObject> makeDocumentServer(FakeAutomation& au, DocumentStore& store);

} // namespace bm::fakes
