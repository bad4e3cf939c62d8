/*
 * Plays the automation system for tests: objects whose members are handlers found by DISPID or by
 * name, and a world that creates them, logs calls and can make a chosen one fail. A member call
 * goes through FakeObject::invoke, which describes it as a Call, passes it to
 * FakeAutomation::record and then runs the handler, so an injected failure strikes before the
 * handler has any effect. Creating and attaching are recorded in the same way before their own
 * checks. The document methods work on shared state such as referencePaths and saves, which a test
 * can set beforehand and read afterwards.
 */
#include "doubles/fake_automation.hpp"

#include "components/document_server.hpp"
#include "doubles/fake_docserver.hpp"

namespace bm::fakes {

namespace ds = components::docserver;
using automation::Member;

// For log text only, as it loses information: a code unit from 0x80 up becomes a question mark, so
// a character made of a surrogate pair gives two.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

namespace {

// Names the form of an argument as it appears in the log. The numbers are positions in the Value
// variant, so a type inserted among its alternatives would shift the names. A reference is tested
// first, because its text is reached through ref and not through value.
ArgRecord recordOf(const Arg& a) {
    if (a.isRef()) return {"str&", *a.ref};
    switch (a.value.index()) {
    case 0:
        return {"empty", a.value};
    case 1:
        return {"bool", a.value};
    case 2:
        return {"i4", a.value};
    case 3:
        return {"str", a.value};
    default:
        return {"obj", a.value};
    }
}

// Takes a string by reference or by value. The result refers into the arguments and must not
// outlive them. An index past the end and an argument of another type fail with different codes,
// as a real server's would.
const std::u16string& stringArg(std::span<Arg> args, std::size_t i) {
    if (i >= args.size()) throw Failure(hr::InvalidArg, u"Argument not optional");
    if (args[i].isRef()) return *args[i].ref;
    if (auto* s = std::get_if<std::u16string>(&args[i].value)) return *s;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

} // namespace

// Tests compare this text, so its format is part of their expectations. Arguments show their form
// and not their content: adding a document reads saveset.AddDocument(obj,str&), and setting a
// picker's filter reads picker.Filter=str.
std::string Call::describe() const {
    switch (type) {
    case Type::Create:
        return "create " + narrow(text);
    case Type::CreateProgId:
        return "create " + narrow(text);
    case Type::Attach:
        return "attach " + narrow(text);
    case Type::NativePicker:
        return "create native picker";
    case Type::QueryInterface:
        return target + " as " + narrow(text);
    case Type::Invoke:
        break;
    }
    std::string forms;
    for (const auto& a : args)
        forms += (forms.empty() ? "" : ",") + a.form;
    switch (kind) {
    case CallKind::Method:
    case CallKind::MethodOrGet:
        return target + "." + member + "(" + forms + ")";
    case CallKind::PropertyGet:
        return target + "." + member + (forms.empty() ? "" : "(" + forms + ")");
    case CallKind::PropertyPut:
        return target + "." + member + "=" + forms;
    }
    return {};
}

namespace {
// A MethodOrGet call reaches a member declared as a method or as a getter, but not a setter. Any
// other call needs exactly the declared kind, so a plain Method call does not reach a getter.
bool fits(CallKind call, CallKind declared) {
    return call == declared || (call == CallKind::MethodOrGet && declared != CallKind::PropertyPut);
}
} // namespace

// The kind is part of the key, so a getter and a setter can share one DISPID. Registering the same
// pair again replaces the earlier handler.
FakeObject& FakeObject::on(std::int32_t dispid, CallKind kind, Handler h) {
    byDispid_[{dispid, kind}] = std::move(h);
    return *this;
}

// These names are matched exactly as spelt, unlike those entered with name(), which are matched
// without regard to case.
FakeObject& FakeObject::on(const std::u16string& name, CallKind kind, Handler h) {
    byName_[{name, kind}] = std::move(h);
    return *this;
}

namespace {
// Folds the letters a to z only; other characters stay as they are.
std::u16string capitals(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}
} // namespace

// Adds just the way from a name to a DISPID; the handler has to be registered under that DISPID
// with on(). Without one, a call by this name fails as member not found and not as unknown name.
FakeObject& FakeObject::name(const std::u16string& name, std::int32_t dispid) {
    dispidOfName_[capitals(name)] = dispid;
    return *this;
}

Value FakeObject::invoke(const Member& member, CallKind kind, std::span<Arg> args) {
    Call c{Call::Type::Invoke, role_, {}, std::nullopt, kind, {}, {}};
    for (const auto& a : args)
        c.args.push_back(recordOf(a));
    // As a server that a type library drives: a member answers the calls that fit the kind it was
    // declared with; an unknown name fails its look-up, a known member called otherwise is not
    // found.
    const Handler* h = nullptr;
    // Set when the id exists under any kind, h only when the kind fits as well. The difference
    // decides between the two failures below.
    bool known = false;
    auto find = [&](const auto& handlers, const auto& id) {
        for (const CallKind declared :
             {CallKind::Method, CallKind::PropertyGet, CallKind::PropertyPut}) {
            const auto it = handlers.find({id, declared});
            if (it == handlers.end()) continue;
            known = true;
            // A later fit replaces an earlier one: if an id has both a method and a getter, a
            // MethodOrGet call runs the getter.
            if (fits(kind, declared)) h = &it->second;
        }
    };
    // A name in the object's name table reaches its DISPID's member; automation names are
    // taken without regard to case.
    const auto named = member.isDispid()
                           ? dispidOfName_.end()
                           : dispidOfName_.find(capitals(std::get<std::u16string>(member.id)));
    if (member.isDispid() || named != dispidOfName_.end()) {
        const auto id = member.isDispid() ? std::get<std::int32_t>(member.id) : named->second;
        c.dispid = id;
        // The name comes from the DISPID, so a call by number and a call through the name table
        // read alike in the log.
        c.member = serverMemberName(id);
        find(byDispid_, id);
    } else {
        const auto& name = std::get<std::u16string>(member.id);
        c.member = narrow(name);
        find(byName_, name);
        if (!known) {
            world_.record(std::move(c));
            throw Failure(hr::UnknownName, u"Unknown name.");
        }
    }
    // Recorded before the handler is checked, so a call that is not found is still logged, and an
    // injected failure takes precedence over it.
    world_.record(std::move(c));
    if (!h) throw Failure(hr::MemberNotFound, u"Member not found.");
    // The handler gets the caller's own arguments and not the records, so it can write through a
    // reference.
    return (*h)(args);
}

Object FakeObject::queryInterface(automation::Guid iid) {
    world_.record({Call::Type::QueryInterface,
                   role_,
                   {},
                   std::nullopt,
                   CallKind::Method,
                   {},
                   std::u16string(iid)});
    if (!iids_.count(std::u16string(iid)))
        throw Failure(hr::NoInterface, u"No such interface supported");
    // Hands out the same object under the new interface, with its handlers and role unchanged. The
    // object must be owned by a shared_ptr for shared_from_this to work.
    return Object(shared_from_this());
}

FakeAutomation::FakeAutomation() = default;

// Lists the outside calls in order. It is empty if nothing was logged, even though outsideCount
// still counts.
std::vector<std::string> FakeAutomation::calls() const {
    std::vector<std::string> out;
    for (const auto& c : log)
        if (c.isOutside()) out.push_back(c.describe());
    return out;
}

std::size_t FakeAutomation::outsideCount() const {
    return outside_;
}

void FakeAutomation::record(Call call) {
    // Counted from zero over outside calls: a failPosition of 2 fails the third one. A call that
    // is not outside sees the same number but is kept from matching by the test of outside below.
    const std::size_t position = outside_;
    const bool outside = call.isOutside();
    if (outside) ++outside_;
    // Leaves after the counting, so outsideCount holds with the log switched off. With either kind
    // of failure set, the call is logged regardless, because the check and the message need it.
    if (!keepLog && !failWhen && !failPosition) return;
    log.push_back(std::move(call));
    const Call& c = log.back();
    const bool fail =
        (outside && failPosition && *failPosition == position) || (failWhen && failWhen(c));
    if (fail) {
        const std::string d = "Injected failure of " + c.describe();
        throw Failure(injectedNumber, std::u16string(d.begin(), d.end()));
    }
}

Object FakeAutomation::createByClassId(automation::Guid clsid, automation::Guid iid) {
    record({Call::Type::Create,
            "automation",
            {},
            std::nullopt,
            CallKind::Method,
            {},
            std::u16string(clsid)});
    // A class that is switched off and one that is not the document server fail alike; the
    // interface is looked at after that.
    if (!serverRegistered || clsid != ds::ClassId)
        throw Failure(hr::ClassNotRegistered, u"Class not registered");
    if (iid != ds::ServerIid) throw Failure(hr::NoInterface, u"No such interface supported");
    auto server = serverFactory ? serverFactory() : makeServer();
    serverInstance = server;
    return Object(server);
}

Object FakeAutomation::createByProgId(std::u16string_view progId) {
    record({Call::Type::CreateProgId,
            "automation",
            {},
            std::nullopt,
            CallKind::Method,
            {},
            std::u16string(progId)});
    auto it = pickers.find(std::u16string(progId));
    if (it == pickers.end()) throw Failure(hr::InvalidClassString, u"Invalid class string");
    return Object(makePicker(it->second));
}

Object FakeAutomation::attachRunning(std::u16string_view progId) {
    record({Call::Type::Attach,
            "automation",
            {},
            std::nullopt,
            CallKind::Method,
            {},
            std::u16string(progId)});
    if (!cadRunning || progId != u"Inventor.Application")
        throw Failure(hr::OperationUnavailable, u"Operation unavailable");
    auto app = std::make_shared<FakeObject>(*this, "cad", std::set<std::u16string>{});
    app->on(u"Documents", CallKind::PropertyGet, [this](std::span<Arg>) -> Value {
        auto docs = std::make_shared<FakeObject>(*this, "documents", std::set<std::u16string>{});
        docs->on(u"Open", CallKind::Method, [this](std::span<Arg> a) -> Value {
            // True only for a second argument that is a bool and true; a missing one or one of
            // another type counts as false.
            const bool flag =
                a.size() > 1 && std::get_if<bool>(&a[1].value) && std::get<bool>(a[1].value);
            // A missing path throws while the entry's values are being worked out, so nothing is
            // added to cadOpened.
            cadOpened.emplace_back(stringArg(a, 0), flag);
            return Object(
                std::make_shared<FakeObject>(*this, "cad-doc", std::set<std::u16string>{}));
        });
        return Object(docs);
    });
    return Object(app);
}

Object FakeAutomation::createNativeFilePicker() {
    record({Call::Type::NativePicker, "automation", {}, std::nullopt, CallKind::Method, {}, {}});
    if (!nativePicker) throw Failure(hr::ClassNotRegistered, u"No open-file dialog");
    return Object(makePicker(*nativePicker));
}

std::shared_ptr<FakeObject> FakeAutomation::makeServer() {
    return makeDocumentServer(*this, *this);
}

std::shared_ptr<OpenedDocument>
FakeAutomation::openDocument(const std::u16string& path,
                             const std::vector<std::shared_ptr<OpenedDocument>>& held) {
    // A path that is already held gives back the same object, so that its users share one state.
    // Otherwise the new document starts with the current referencePaths, whatever its path is.
    for (const auto& d : held)
        if (d->path == path) return d;
    return std::make_shared<OpenedDocument>(OpenedDocument{path, referencePaths, true});
}

Value FakeAutomation::countOf(const OpenedDocument& d) {
    // Lets a test report a count that disagrees with the references actually there.
    if (countOverride) return *countOverride;
    return static_cast<std::int32_t>(d.refs.size());
}

void FakeAutomation::checkTarget(const OpenedDocument&, std::int32_t k, const std::u16string&) {
    if (auto it = replaceRefusals.find(k); it != replaceRefusals.end())
        throw Failure(serverhr::IdentityMismatch, it->second);
}

void FakeAutomation::replacedTarget(const OpenedDocument&, std::int32_t k,
                                    const std::u16string& target) {
    replaced.emplace_back(k, target);
    // References are numbered from 1, so k = 1 changes element 0. With k = 0 or a k past the end,
    // at() throws std::out_of_range, by which time the pair is already in replaced.
    referencePaths.at(static_cast<std::size_t>(k - 1)) = target;
}

void FakeAutomation::addedToSaveSet(const OpenedDocument&, const std::u16string& path) {
    addedPaths.push_back(path);
}

void FakeAutomation::saveDocuments(SaveEntries& entries) {
    // The set is emptied and the save counted before onSave runs, so the callback sees the new
    // count, and a throw from it leaves the set empty.
    entries.clear();
    ++saves;
    if (onSave) onSave();
}

void FakeAutomation::serverClosed() {
    ++closes;
}

std::shared_ptr<FakeObject> FakeAutomation::makePicker(const PickerScript& script) {
    auto p = std::make_shared<FakeObject>(*this, "picker", std::set<std::u16string>{});
    lastPicker = p;
    // Shared by the ShowOpen and FileName handlers, which outlive this method. FileName gives an
    // empty string until ShowOpen has succeeded.
    auto chosen = std::make_shared<std::u16string>();
    // Copies the script, so the handlers do not depend on the caller's object. A name in fails is
    // a member that exists and throws; a name in lacks is not registered, so calling it is an
    // unknown name.
    auto guard = [script](const char* name) {
        if (script.fails.count(name)) throw Failure(hr::Fail, u"Picker member failed");
    };
    for (const char* name : {"Filter", "DialogTitle", "Flags", "InitDir"}) {
        if (script.lacks.count(name)) continue;
        const std::u16string n(name, name + std::char_traits<char>::length(name));
        p->on(n, CallKind::PropertyPut, [this, guard, name, n](std::span<Arg> a) -> Value {
            guard(name);
            std::u16string v;
            // A number is written out in decimal, so Flags set to 4 is noted as Flags=4; anything
            // else has to be a string.
            if (auto* i = (a.empty() ? nullptr : std::get_if<std::int32_t>(&a[0].value))) {
                const auto d = std::to_string(*i);
                v.assign(d.begin(), d.end());
            } else {
                v = stringArg(a, 0);
            }
            // Reached after the guard and the conversion, so a put that fails leaves no entry
            // here.
            pickerMembersPut.push_back(n + u"=" + v);
            return {};
        });
    }
    if (!script.lacks.count("ShowOpen"))
        p->on(u"ShowOpen", CallKind::Method, [guard, script, chosen](std::span<Arg>) -> Value {
            guard("ShowOpen");
            *chosen = script.chosen;
            return {};
        });
    if (!script.lacks.count("FileName"))
        p->on(u"FileName", CallKind::PropertyGet, [guard, chosen](std::span<Arg>) -> Value {
            guard("FileName");
            return *chosen;
        });
    return p;
}

} // namespace bm::fakes
