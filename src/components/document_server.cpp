#include "components/document_server.hpp"

#include <array>
#include <utility>

namespace bm::components::docserver {

using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::toObject;
using automation::Value;

namespace {

Value call(const Object& on, std::int32_t id, CallKind kind, std::span<Arg> args = {}) {
    return on->invoke(Member::dispid(id), kind, args);
}

// Every object the server hands out is asked for the interface it is used through.
Object as(Value result, Guid iid) {
    return toObject(std::move(result))->queryInterface(iid);
}

} // namespace

Object create(automation::Automation& au) {
    return au.createByClassId(ClassId, ServerIid);
}

// A string goes by reference as the server expects, but to a copy: whatever the server writes
// there must not redirect the save or the hand-off.
Object OpenDocument(const Object& server, const std::u16string& path) {
    std::u16string copy = path;
    std::array args{Arg::byRef(copy)};
    return as(call(server, dispid::OpenDocument, CallKind::MethodOrGet, args), DocumentIid);
}

Object ReferencedFiles(const Object& document) {
    return as(call(document, dispid::ReferencedFiles, CallKind::PropertyGet), ReferenceListIid);
}

Value Count(const Object& referenceList) {
    return call(referenceList, dispid::Count, CallKind::PropertyGet);
}

Object Item(const Object& referenceList, std::int32_t index) {
    std::array args{Arg::byValue(index)};
    return as(call(referenceList, dispid::Item, CallKind::MethodOrGet, args), ReferenceIid);
}

std::u16string FilePath(const Object& reference) {
    Value path = call(reference, dispid::FilePath, CallKind::PropertyGet);
    // Taken, not copied: a document's paths are read one by one, thousands of them.
    if (auto* text = std::get_if<std::u16string>(&path)) return std::move(*text);
    return automation::toString(path);
}

void ReplaceTarget(const Object& reference, const std::u16string& newPath) {
    std::array args{Arg::byValue(newPath)};
    call(reference, dispid::ReplaceTarget, CallKind::Method, args);
}

Object SaveSet(const Object& server) {
    return as(call(server, dispid::SaveSet, CallKind::PropertyGet), SaveSetIid);
}

void AddDocument(const Object& saveSet, const Object& document, const std::u16string& path) {
    std::u16string copy = path;
    std::array args{Arg::byValue(document), Arg::byRef(copy)};
    call(saveSet, dispid::AddDocument, CallKind::Method, args);
}

void PerformSave(const Object& saveSet) {
    call(saveSet, dispid::PerformSave, CallKind::Method);
}

void CloseServer(const Object& server) {
    call(server, dispid::CloseServer, CallKind::Method);
}

} // namespace bm::components::docserver
