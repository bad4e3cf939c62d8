/*
 * Maps each automation member onto a call of the portable document server and turns that server's
 * errors into COM failures. A client starts at the server object, gets a document from
 * OpenDocument, walks through its list to single references, and passes documents to a save set.
 * What changes is held in the shared Server and OpenedDocument, which the wrappers reach by shared
 * pointers. Each invoke switches on the DISPID and lets call.expect check the kind of call and the
 * number of arguments before it reads one; an unknown id throws DISP_E_MEMBERNOTFOUND.
 */
#include "objects.hpp"

#include "ids.hpp"
#include "platform/block_cache.hpp"
#include "win32_support.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <new>

namespace bm::docserver_com {
namespace {

using com::Call;
using com::CallKind;
using com::InvokeError;
using com::Member;
using win32::com_ptr;
using win32::unique_variant;

constexpr const wchar_t* Source = L"Document server";

constexpr std::array ServerMembers{Member{L"OpenDocument", dispid::OpenDocument},
                                   Member{L"CloseServer", dispid::CloseServer},
                                   Member{L"SaveSet", dispid::SaveSet}};
constexpr std::array DocumentMembers{Member{L"ReferencedFiles", dispid::ReferencedFiles}};
constexpr std::array ReferenceListMembers{Member{L"Count", dispid::Count},
                                          Member{L"Item", dispid::Item}};
constexpr std::array ReferenceMembers{Member{L"FilePath", dispid::FilePath},
                                      Member{L"ReplaceTarget", dispid::ReplaceTarget}};
constexpr std::array SaveSetMembers{Member{L"AddDocument", dispid::AddDocument},
                                    Member{L"PerformSave", dispid::PerformSave}};

[[noreturn]] void fail(const docserver::Error& error) {
    throw com::Failure{static_cast<HRESULT>(error.code), com::toWide(error.description)};
}

template <class T> T valueOrFail(docserver::Result<T> result) {
    if (!result.ok()) fail(result.error());
    return std::move(result.value());
}

void succeedOrFail(const docserver::Status& status) {
    if (!status.ok()) fail(status.error());
}

std::wstring environment(const wchar_t* name) {
    // Without a buffer the call gives the size with the ending NUL, or 0 for a variable that is
    // not set.
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    // The second call gives the length without the NUL: "abc" gives 4, then 3, and the resize
    // drops the spare character. Had the value grown in between, length would be the larger size
    // needed, and the result is empty instead of cut off.
    value.resize(length < size ? length : 0);
    return value;
}

// For the tests of clients: with BM_DOCSERVER_LOG set to a file, each target that a client
// re-pointed is added to it as a line "<reference number>\t<new target>", so that a test can see
// every call even where the saved document cannot show it (a reference re-pointed to its own file).
void logReplaced(std::size_t slot, std::wstring_view target) {
    struct Closer {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    // Opened on the first call and kept until the module's statics are destroyed, so a later
    // change of the variable has no effect. A file that cannot be opened gives null, like an unset
    // variable, and logging is skipped.
    static const std::unique_ptr<std::FILE, Closer> log = [] {
        const std::wstring path = environment(L"BM_DOCSERVER_LOG");
        return std::unique_ptr<std::FILE, Closer>(path.empty() ? nullptr
                                                               : _wfopen(path.c_str(), L"ab"));
    }();
    if (!log) return;
    std::fprintf(log.get(), "%zu\t%s\n", slot + 1, win32::toUtf8(target).c_str());
    // Flushed line by line, so that a test can read the file while this process still runs.
    std::fflush(log.get());
}

template <class T, class... Args> com_ptr<IDispatch> make(Args&&... args) {
    return com::adopt<IDispatch>(new T(std::forward<Args>(args)...));
}

} // namespace

// ---- server ----

ServerObject::ServerObject()
    : DispatchObject(Source, ServerMembers, ServerIid),
      server_(std::make_shared<docserver::Server>()),
      misbehaviour_(environment(L"BM_DOCSERVER_WRITES_BY_REFERENCE")) {}

void ServerObject::invoke(DISPID id, const Call& call, unique_variant& result) {
    switch (id) {
    case dispid::OpenDocument: {
        call.expect(CallKind::Method, 1);
        // A failed open throws here, before the caller's string is touched or a document object is
        // made.
        auto document = valueOrFail(server_->open(com::toU16(call.string(0))));
        if (!misbehaviour_.empty()) call.overwriteString(0, misbehaviour_);
        com::setObject(result, make<DocumentObject>(std::move(document)));
        return;
    }
    case dispid::SaveSet:
        call.expect(CallKind::PropertyGet, 0);
        // Save sets from separate reads share server_, so AddDocument on one and PerformSave on
        // another reach the same server.
        com::setObject(result, make<SaveSetObject>(server_, misbehaviour_));
        return;
    case dispid::CloseServer:
        call.expect(CallKind::Method, 0);
        server_->close();
        return;
    default:
        throw InvokeError{DISP_E_MEMBERNOTFOUND};
    }
}

// ---- document ----

DocumentObject::DocumentObject(std::shared_ptr<docserver::OpenedDocument> document)
    : DispatchObject(Source, DocumentMembers, DocumentIid), document_(std::move(document)),
      references_(make<ReferenceListObject>(document_)) {}

// SaveSetObject casts whatever answers this id to DocumentObject, so no other class may offer it.
bool DocumentObject::offersPrivately(const IID& iid) const noexcept {
    return ::IsEqualIID(iid, OwnDocumentIid) != FALSE;
}

void DocumentObject::invoke(DISPID id, const Call& call, unique_variant& result) {
    switch (id) {
    case dispid::ReferencedFiles:
        call.expect(CallKind::PropertyGet, 0);
        // The list object exists whether or not the document is open, so a closed document is
        // refused here. referenceCount() is called just for its error, which relies on its failing
        // whenever isOpen() is false.
        if (!document_->isOpen()) fail(document_->referenceCount().error());
        com::setObject(result, references_);
        return;
    default:
        throw InvokeError{DISP_E_MEMBERNOTFOUND};
    }
}

// ---- reference list ----

ReferenceListObject::ReferenceListObject(std::shared_ptr<docserver::OpenedDocument> document)
    : DispatchObject(Source, ReferenceListMembers, ReferenceListIid),
      document_(std::move(document)) {}

void ReferenceListObject::invoke(DISPID id, const Call& call, unique_variant& result) {
    switch (id) {
    case dispid::Count:
        call.expect(CallKind::PropertyGet, 0);
        com::setInteger(result, valueOrFail(document_->referenceCount()));
        return;
    case dispid::Item: {
        // The list's default member is a property read: automation clients call it with
        // DISPATCH_METHOD | DISPATCH_PROPERTYGET, and DISPATCH_METHOD alone does not reach it.
        call.expect(CallKind::PropertyGet, 1);
        const std::size_t slot = valueOrFail(document_->referenceSlot(call.integer(0)));
        com::setObject(result, make<ReferenceObject>(document_, slot));
        return;
    }
    default:
        throw InvokeError{DISP_E_MEMBERNOTFOUND};
    }
}

// ---- reference ----

ReferenceObject::ReferenceObject(std::shared_ptr<docserver::OpenedDocument> document,
                                 std::size_t slot)
    : DispatchObject(Source, ReferenceMembers, ReferenceIid), document_(std::move(document)),
      slot_(slot) {}

// Blocks of the cache fit exactly one ReferenceObject; another size goes to the global heap.
// operator delete repeats the test on the size, so that a block goes back to where it came from.
void* ReferenceObject::operator new(std::size_t size) {
    if (size != sizeof(ReferenceObject)) return ::operator new(size);
    return blockCacheOf<ReferenceObject>().allocate();
}

void ReferenceObject::operator delete(void* block, std::size_t size) noexcept {
    if (size != sizeof(ReferenceObject)) return ::operator delete(block, size);
    blockCacheOf<ReferenceObject>().deallocate(block);
}

void ReferenceObject::releaseKeptMemory() noexcept {
    blockCacheOf<ReferenceObject>().clear();
}

void ReferenceObject::invoke(DISPID id, const Call& call, unique_variant& result) {
    switch (id) {
    case dispid::FilePath: {
        call.expect(CallKind::PropertyGet, 0);
        // Straight into the result's own string: a document's paths are read one by one.
        win32::unique_bstr path;
        // The document asks for a buffer of the path's length and fills it in place.
        // SysAllocStringLen adds room for the ending NUL, and path owns the string from then on,
        // so a later failure frees it.
        succeedOrFail(document_->copyReferencePath(slot_, [&](std::size_t size) {
            path.reset(::SysAllocStringLen(nullptr, static_cast<UINT>(size)));
            if (!path) throw std::bad_alloc();
            return path.get();
        }));
        com::setString(result, std::move(path));
        return;
    }
    case dispid::ReplaceTarget:
        call.expect(CallKind::Method, 1);
        succeedOrFail(document_->replaceTarget(slot_, com::toU16(call.string(0))));
        // Reached only after the document took the target, so a refused one leaves no line.
        logReplaced(slot_, call.string(0));
        return;
    default:
        throw InvokeError{DISP_E_MEMBERNOTFOUND};
    }
}

// ---- save set ----

SaveSetObject::SaveSetObject(std::shared_ptr<docserver::Server> server, std::wstring misbehaviour)
    : DispatchObject(Source, SaveSetMembers, SaveSetIid), server_(std::move(server)),
      misbehaviour_(std::move(misbehaviour)) {}

void SaveSetObject::invoke(DISPID id, const Call& call, unique_variant&) {
    switch (id) {
    case dispid::AddDocument: {
        call.expect(CallKind::Method, 2);
        IDispatch* given = call.object(0);
        const std::wstring_view path = call.string(1);
        // Keeps the reference gained from the query until the case ends, so the document pointer
        // taken from it stays valid.
        com_ptr<IDispatch> own;
        if (!given || FAILED(given->QueryInterface(OwnDocumentIid, own.put_void())))
            throw com::Failure{E_INVALIDARG,
                               L"AddDocument needs a document opened by this document server."};
        // Only DocumentObject answers OwnDocumentIid, with its own IDispatch.
        const auto* document = static_cast<DocumentObject*>(own.get());
        succeedOrFail(server_->addToSaveSet(document->document(), com::toU16(path)));
        // path is a view of this argument, so the overwrite has to come after its last use.
        if (!misbehaviour_.empty()) call.overwriteString(1, misbehaviour_);
        return;
    }
    case dispid::PerformSave:
        call.expect(CallKind::Method, 0);
        succeedOrFail(server_->performSave());
        return;
    default:
        throw InvokeError{DISP_E_MEMBERNOTFOUND};
    }
}

} // namespace bm::docserver_com
