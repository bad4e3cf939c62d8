#include "doubles/fake_automation.hpp"

#include "components/document_server.hpp"

namespace bm::fakes {

namespace ds = components::docserver;
using automation::Member;

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

namespace {

std::string dispidName(std::int32_t id) {
    switch (id) {
    case ds::dispid::OpenDocument:
        return "OpenDocument";
    case ds::dispid::ReferencedFiles:
        return "ReferencedFiles";
    case ds::dispid::Count:
        return "Count";
    case ds::dispid::Item:
        return "Item";
    case ds::dispid::FilePath:
        return "FilePath";
    case ds::dispid::ReplaceTarget:
        return "ReplaceTarget";
    case ds::dispid::SaveSet:
        return "SaveSet";
    case ds::dispid::AddDocument:
        return "AddDocument";
    case ds::dispid::PerformSave:
        return "PerformSave";
    case ds::dispid::CloseServer:
        return "CloseServer";
    default:
        return "#" + std::to_string(id);
    }
}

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

const std::u16string& stringArg(std::span<Arg> args, std::size_t i) {
    if (i >= args.size()) throw Failure(hr::InvalidArg, u"Argument not optional");
    if (args[i].isRef()) return *args[i].ref;
    if (auto* s = std::get_if<std::u16string>(&args[i].value)) return *s;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

std::int32_t intArg(std::span<Arg> args, std::size_t i) {
    if (i >= args.size() || args[i].isRef())
        throw Failure(hr::InvalidArg, u"Argument not optional");
    return automation::toInt32(args[i].value);
}

} // namespace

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
bool fits(CallKind call, CallKind declared) {
    return call == declared || (call == CallKind::MethodOrGet && declared != CallKind::PropertyPut);
}
} // namespace

FakeObject& FakeObject::on(std::int32_t dispid, CallKind kind, Handler h) {
    byDispid_[{dispid, kind}] = std::move(h);
    return *this;
}

FakeObject& FakeObject::on(const std::u16string& name, CallKind kind, Handler h) {
    byName_[{name, kind}] = std::move(h);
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
    bool known = false;
    auto find = [&](const auto& handlers, const auto& id) {
        for (const CallKind declared :
             {CallKind::Method, CallKind::PropertyGet, CallKind::PropertyPut}) {
            const auto it = handlers.find({id, declared});
            if (it == handlers.end()) continue;
            known = true;
            if (fits(kind, declared)) h = &it->second;
        }
    };
    if (member.isDispid()) {
        const auto id = std::get<std::int32_t>(member.id);
        c.dispid = id;
        c.member = dispidName(id);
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
    world_.record(std::move(c));
    if (!h) throw Failure(hr::MemberNotFound, u"Member not found.");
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
    return Object(shared_from_this());
}

FakeAutomation::FakeAutomation() = default;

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
    const std::size_t position = outside_;
    const bool outside = call.isOutside();
    if (outside) ++outside_;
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
            const bool flag =
                a.size() > 1 && std::get_if<bool>(&a[1].value) && std::get<bool>(a[1].value);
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
    auto s = std::make_shared<FakeObject>(*this, "server",
                                          std::set<std::u16string>{std::u16string(ds::ServerIid)});
    s->on(ds::dispid::OpenDocument, CallKind::Method, [this](std::span<Arg> a) -> Value {
        stringArg(a, 0);
        document_ = makeDocument();
        return Object(document_);
    });
    s->on(ds::dispid::SaveSet, CallKind::PropertyGet, [this](std::span<Arg>) -> Value {
        if (!saveSet_) saveSet_ = makeSaveSet();
        return Object(saveSet_);
    });
    s->on(ds::dispid::CloseServer, CallKind::Method, [this](std::span<Arg>) -> Value {
        ++closes;
        return {};
    });
    return s;
}

std::shared_ptr<FakeObject> FakeAutomation::makeDocument() {
    std::set<std::u16string> iids;
    if (!documentLacksInterface) iids.insert(std::u16string(ds::DocumentIid));
    auto d = std::make_shared<FakeObject>(*this, "doc", iids);
    d->on(ds::dispid::ReferencedFiles, CallKind::PropertyGet,
          [this](std::span<Arg>) -> Value { return Object(makeList()); });
    return d;
}

std::shared_ptr<FakeObject> FakeAutomation::makeList() {
    auto l = std::make_shared<FakeObject>(
        *this, "list", std::set<std::u16string>{std::u16string(ds::ReferenceListIid)});
    l->on(ds::dispid::Count, CallKind::PropertyGet, [this](std::span<Arg>) -> Value {
        if (countOverride) return *countOverride;
        return static_cast<std::int32_t>(referencePaths.size());
    });
    // Item is the list's default member, declared as a property read.
    l->on(ds::dispid::Item, CallKind::PropertyGet, [this](std::span<Arg> a) -> Value {
        const std::int32_t k = intArg(a, 0);
        if (k < 1 || static_cast<std::size_t>(k) > referencePaths.size())
            throw Failure(hr::BadIndex, u"Invalid index.");
        return Object(makeReference(k));
    });
    return l;
}

std::shared_ptr<FakeObject> FakeAutomation::makeReference(std::int32_t k) {
    auto r = std::make_shared<FakeObject>(
        *this, "ref", std::set<std::u16string>{std::u16string(ds::ReferenceIid)});
    const auto at = static_cast<std::size_t>(k - 1);
    r->on(ds::dispid::FilePath, CallKind::PropertyGet,
          [this, at](std::span<Arg>) -> Value { return referencePaths.at(at); });
    r->on(ds::dispid::ReplaceTarget, CallKind::Method, [this, k, at](std::span<Arg> a) -> Value {
        const std::u16string path = stringArg(a, 0);
        if (auto it = replaceRefusals.find(k); it != replaceRefusals.end())
            throw Failure(static_cast<std::int32_t>(0x80004005u), it->second);
        if (refuseEmptyTarget && path.empty())
            throw Failure(hr::InvalidArg, u"No new target was given: the path is empty.");
        replaced.emplace_back(k, path);
        referencePaths.at(at) = path;
        return {};
    });
    return r;
}

std::shared_ptr<FakeObject> FakeAutomation::makeSaveSet() {
    auto s = std::make_shared<FakeObject>(*this, "saveset",
                                          std::set<std::u16string>{std::u16string(ds::SaveSetIid)});
    s->on(ds::dispid::AddDocument, CallKind::Method, [this](std::span<Arg> a) -> Value {
        if (a.empty() || !std::get_if<Object>(&a[0].value) ||
            std::get<Object>(a[0].value).shared() != document_)
            throw Failure(hr::InvalidArg, u"Not a document of this server");
        addedPaths.push_back(stringArg(a, 1));
        return {};
    });
    s->on(ds::dispid::PerformSave, CallKind::Method, [this](std::span<Arg>) -> Value {
        ++saves;
        if (onSave) onSave();
        return {};
    });
    return s;
}

std::shared_ptr<FakeObject> FakeAutomation::makePicker(const PickerScript& script) {
    auto p = std::make_shared<FakeObject>(*this, "picker", std::set<std::u16string>{});
    lastPicker = p;
    auto chosen = std::make_shared<std::u16string>();
    auto guard = [script](const char* name) {
        if (script.fails.count(name)) throw Failure(hr::Fail, u"Picker member failed");
    };
    for (const char* name : {"Filter", "DialogTitle", "Flags", "InitDir"}) {
        if (script.lacks.count(name)) continue;
        const std::u16string n(name, name + std::char_traits<char>::length(name));
        p->on(n, CallKind::PropertyPut, [this, guard, name, n](std::span<Arg> a) -> Value {
            guard(name);
            std::u16string v;
            if (auto* i = (a.empty() ? nullptr : std::get_if<std::int32_t>(&a[0].value))) {
                const auto d = std::to_string(*i);
                v.assign(d.begin(), d.end());
            } else {
                v = stringArg(a, 0);
            }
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
