#pragma once
// A recording double of the automation seam, with a scriptable document server, CAD application
// and file pickers. Every outside call is logged with its member and argument forms, and any call
// can be made to fail.

#include "doubles/fake_docserver.hpp"
#include "platform/automation.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bm::fakes {

using automation::Arg;
using automation::CallKind;
using automation::Object;
using automation::Value;

// One argument as the callee received it: its form ("str", "str&", "i4", "bool", "obj", "empty")
// and its value at the time of the call.
struct ArgRecord {
    std::string form;
    Value value;
};

struct Call {
    enum class Type { Create, CreateProgId, Attach, NativePicker, Invoke, QueryInterface };
    Type type;
    std::string target; // the object's role: "server", "doc", "list", "ref", "saveset", ...
    std::string member; // the member's name (DISPIDs are named from the server's table)
    std::optional<std::int32_t> dispid;
    CallKind kind = CallKind::Method;
    std::vector<ArgRecord> args;
    std::u16string text; // class id, ProgID or interface id for the non-invoke types

    // e.g. "server.OpenDocument(str&)", "ref.ReplaceTarget(str)", "create", "attach"
    std::string describe() const;
    bool isOutside() const { return type != Type::QueryInterface; }
};

class FakeAutomation;

class FakeObject : public automation::Dispatch, public std::enable_shared_from_this<FakeObject> {
  public:
    using Handler = std::function<Value(std::span<Arg>)>;
    FakeObject(FakeAutomation& world, std::string role, std::set<std::u16string> iids)
        : world_(world), role_(std::move(role)), iids_(std::move(iids)) {}

    // A member of the given kind (Method, PropertyGet or PropertyPut), by DISPID or by name.
    FakeObject& on(std::int32_t dispid, CallKind kind, Handler h);
    FakeObject& on(const std::u16string& name, CallKind kind, Handler h);
    // A name that reaches the member of that DISPID, as a server's name table gives it.
    FakeObject& name(const std::u16string& name, std::int32_t dispid);

    Value invoke(const automation::Member& member, CallKind kind, std::span<Arg> args) override;
    Object queryInterface(automation::Guid iid) override;
    const std::string& role() const { return role_; }

  private:
    FakeAutomation& world_;
    std::string role_;
    std::set<std::u16string> iids_;
    std::map<std::pair<std::int32_t, CallKind>, Handler> byDispid_;
    std::map<std::pair<std::u16string, CallKind>, Handler> byName_;
    std::map<std::u16string, std::int32_t> dispidOfName_; // by the name in capitals
};

// The scripted answers of one file picker.
struct PickerScript {
    std::u16string chosen;       // what FileName gives after ShowOpen; "" when cancelled
    std::set<std::string> fails; // member names whose calls fail
    std::set<std::string> lacks; // member names the picker doesn't offer
};

// Its document server is the one double of the server (fake_docserver.hpp), over documents whose
// targets are scripted here.
class FakeAutomation : public automation::Automation, private DocumentStore {
  public:
    FakeAutomation();

    // The document server's world.
    bool serverRegistered = true;
    std::vector<std::u16string> referencePaths;
    std::optional<Value> countOverride;  // what Count answers instead
    bool documentLacksInterface = false; // OpenDocument's result fails QI
    // Reference k refuses every new target, as the server refuses a file that is not the one
    // the reference expects: k -> description.
    std::map<std::int32_t, std::u16string> replaceRefusals;
    std::vector<std::pair<std::int32_t, std::u16string>> replaced; // successful ReplaceTarget
    std::vector<std::u16string> addedPaths;                        // AddDocument's paths
    int saves = 0;
    std::function<void()> onSave; // what a successful PerformSave does besides counting
    int closes = 0;
    std::weak_ptr<automation::Dispatch> serverInstance; // to check it was released
    // Another document server in place of the one-document world above (e.g. a whole vault).
    std::function<std::shared_ptr<FakeObject>()> serverFactory;

    // The CAD application.
    bool cadRunning = true;
    std::vector<std::pair<std::u16string, bool>> cadOpened;

    // File pickers by ProgID; a ProgID without an entry can't be created.
    std::map<std::u16string, PickerScript> pickers;
    std::optional<PickerScript> nativePicker;     // none: the platform has no dialog of its own
    std::vector<std::u16string> pickerMembersPut; // "Filter=..." in order, for every picker
    std::weak_ptr<automation::Dispatch> lastPicker;

    // Failure injection. `failPosition` fails the outside call with that index (0-based) in the
    // log; `failWhen` fails every call it matches.
    std::optional<std::size_t> failPosition;
    std::function<bool(const Call&)> failWhen;
    std::int32_t injectedNumber = static_cast<std::int32_t>(0x80040005u);

    std::vector<Call> log;
    // When false, only the count of calls is kept (for benchmarks of large documents).
    bool keepLog = true;
    // The outside calls only, described.
    std::vector<std::string> calls() const;
    std::size_t outsideCount() const;

    Object createByClassId(automation::Guid clsid, automation::Guid iid) override;
    Object createByProgId(std::u16string_view progId) override;
    Object attachRunning(std::u16string_view progId) override;
    Object createNativeFilePicker() override;

    // Logs the call, then throws if it is to fail.
    void record(Call call);

  private:
    std::shared_ptr<FakeObject> makeServer();
    std::shared_ptr<FakeObject> makePicker(const PickerScript& script);

    // The store of the document server.
    std::shared_ptr<OpenedDocument>
    openDocument(const std::u16string& path,
                 const std::vector<std::shared_ptr<OpenedDocument>>& held) override;
    bool documentOffersInterface() const override { return !documentLacksInterface; }
    Value countOf(const OpenedDocument& d) override;
    void checkTarget(const OpenedDocument& d, std::int32_t k,
                     const std::u16string& target) override;
    void replacedTarget(const OpenedDocument& d, std::int32_t k,
                        const std::u16string& target) override;
    void addedToSaveSet(const OpenedDocument& d, const std::u16string& path) override;
    void saveDocuments(SaveEntries& entries) override;
    void serverClosed() override;

    std::size_t outside_ = 0;
};

std::string narrow(const std::u16string& s);

} // namespace bm::fakes
