#include "platform/win32/com_automation.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/wide.hpp"

#include "platform/block_cache.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace bm::win32 {

using automation::Arg;
using automation::CallKind;
using automation::Guid;
using automation::Member;
using automation::Object;
using automation::Value;

namespace {

// Each late-bound result that is an object gets a wrapper, dropped again at the end of the
// statement: a document's references are read through two of them each.
Object wrap(com_ptr<IDispatch> dispatch) {
    if (!dispatch) return Object();
    return Object(
        std::allocate_shared<ComDispatch>(CachedAllocator<ComDispatch>(), std::move(dispatch)));
}

BSTR allocString(std::u16string_view s) {
    const std::wstring w = wide(s);
    BSTR b = ::SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) throw failure(E_OUTOFMEMORY);
    return b;
}

std::u16string fromString(BSTR b) {
    if (!b) return {};
    return utf16(std::wstring_view(b, ::SysStringLen(b)));
}

template <class Parse> GUID parseGuid(Guid text, Parse parse) {
    const std::wstring w = wide(text);
    GUID guid{};
    if (const HRESULT hr = parse(w.c_str(), &guid); FAILED(hr)) throw failure(hr);
    return guid;
}

// An interface id, parsed once for the program: the document server's objects are each asked
// for their interface, thousands of times as a document's references are read. The few ids a
// program uses are all it holds. Read without a lock (and not per thread: thread-local storage
// costs a lookup of its own under mingw); a new id is added under one.
IID interfaceId(Guid text) {
    constexpr std::size_t Length = 38; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    struct Known {
        std::array<char16_t, Length> text;
        IID iid;
    };
    static constinit std::array<Known, 8> known{};
    static constinit std::atomic<std::size_t> count{0};
    static std::mutex adding; // reached only for an id not yet held
    const auto sameText = [&](const Known& k) {
        return text.size() == Length &&
               std::memcmp(k.text.data(), text.data(), Length * sizeof(char16_t)) == 0;
    };
    for (std::size_t i = 0, n = count.load(std::memory_order_acquire); i < n; ++i)
        if (sameText(known[i])) return known[i].iid;
    const IID iid = parseGuid(text, ::IIDFromString);
    if (text.size() != Length) return iid;
    const std::lock_guard lock(adding);
    const std::size_t n = count.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i)
        if (sameText(known[i])) return iid;
    if (n == known.size()) return iid;
    std::copy(text.begin(), text.end(), known[n].text.begin());
    known[n].iid = iid;
    count.store(n + 1, std::memory_order_release);
    return iid;
}

CLSID classOfProgId(std::u16string_view progId) {
    const std::wstring w = wide(progId);
    CLSID clsid{};
    if (const HRESULT hr = ::CLSIDFromProgID(w.c_str(), &clsid); FAILED(hr)) throw failure(hr);
    return clsid;
}

// Fills an empty VARIANT; on failure it stays empty.
void toVariant(const Value& value, VARIANT& v) {
    if (auto* b = std::get_if<bool>(&value)) {
        v.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
        v.vt = VT_BOOL;
    } else if (auto* i = std::get_if<std::int32_t>(&value)) {
        v.lVal = *i;
        v.vt = VT_I4;
    } else if (auto* s = std::get_if<std::u16string>(&value)) {
        v.bstrVal = allocString(*s);
        v.vt = VT_BSTR;
    } else if (auto* o = std::get_if<Object>(&value)) {
        IDispatch* d = nullptr;
        if (!o->isNone()) {
            // Only COM objects can be handed to a COM object.
            auto* com = dynamic_cast<ComDispatch*>(o->shared().get());
            if (!com) throw failure(DISP_E_TYPEMISMATCH);
            d = com->get();
            d->AddRef();
        }
        v.pdispVal = d;
        v.vt = VT_DISPATCH;
    }
}

// mingw-w64's declarations of the variant functions take the source as non-const.
VARIANT* source(const VARIANT& v) {
    return const_cast<VARIANT*>(&v);
}

std::int32_t changeToInt32(const VARIANT& v) {
    unique_variant converted;
    if (const HRESULT hr = ::VariantChangeType(converted.addressof(), source(v), 0, VT_I4);
        FAILED(hr))
        throw failure(hr);
    return converted.get().lVal;
}

Value fromVariant(const VARIANT& v) {
    if (v.vt & VT_BYREF) {
        unique_variant direct;
        if (const HRESULT hr = ::VariantCopyInd(direct.addressof(), source(v)); FAILED(hr))
            throw failure(hr);
        return fromVariant(direct.get());
    }
    constexpr auto int32Max = static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max());
    switch (v.vt) {
    case VT_EMPTY:
        return std::monostate{};
    case VT_BOOL:
        return v.boolVal != VARIANT_FALSE;
    case VT_I1:
        return static_cast<std::int32_t>(static_cast<signed char>(v.cVal));
    case VT_UI1:
        return static_cast<std::int32_t>(v.bVal);
    case VT_I2:
        return static_cast<std::int32_t>(v.iVal);
    case VT_UI2:
        return static_cast<std::int32_t>(v.uiVal);
    case VT_I4:
        return static_cast<std::int32_t>(v.lVal);
    case VT_INT:
        return static_cast<std::int32_t>(v.intVal);
    case VT_UI4:
        if (v.ulVal > int32Max) throw failure(DISP_E_OVERFLOW);
        return static_cast<std::int32_t>(v.ulVal);
    case VT_UINT:
        if (v.uintVal > int32Max) throw failure(DISP_E_OVERFLOW);
        return static_cast<std::int32_t>(v.uintVal);
    case VT_BSTR:
        return fromString(v.bstrVal);
    case VT_DISPATCH:
        return wrap(com_ptr<IDispatch>(v.pdispVal));
    case VT_UNKNOWN: {
        if (!v.punkVal) return Object();
        com_ptr<IDispatch> d;
        if (const HRESULT hr = v.punkVal->QueryInterface(IID_IDispatch, d.put_void()); FAILED(hr))
            throw failure(hr);
        return wrap(std::move(d));
    }
    default:
        break;
    }
    // Other numbers (and everything else) convert the way late binding converts them, or fail.
    return changeToInt32(v);
}

Failure exceptionFailure(unique_excepinfo& info) {
    EXCEPINFO& e = *info.addressof();
    if (e.pfnDeferredFillIn) {
        auto fillIn = std::exchange(e.pfnDeferredFillIn, nullptr);
        fillIn(&e);
    }
    // wCode is an application error number; it lives in the control facility as an HRESULT.
    HRESULT number = e.scode;
    if (number == S_OK)
        number = e.wCode != 0 ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, e.wCode)
                              : DISP_E_EXCEPTION;
    return failure(number, fromString(e.bstrDescription));
}

// Every late-bound call goes through here.
Value invokeDispatch(IDispatch& dispatch, DISPID dispid, CallKind kind, std::span<Arg> args) {
    const std::size_t n = args.size();
    unique_variant_array argv(n);
    // Copies of the caller's strings passed by reference; none made for calls without such.
    std::vector<unique_bstr> refs;
    if (std::ranges::any_of(args, [](const Arg& a) { return a.isRef(); })) refs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        VARIANT& v = argv[n - 1 - i]; // rgvarg holds the arguments last to first
        if (args[i].isRef()) {
            refs[i].reset(allocString(*args[i].ref));
            v.pbstrVal = refs[i].addressof();
            v.vt = VT_BYREF | VT_BSTR;
        } else {
            toVariant(args[i].value, v);
        }
    }

    DISPID propertyPut = DISPID_PROPERTYPUT;
    DISPPARAMS params{argv.data(), nullptr, static_cast<UINT>(n), 0};
    WORD flags = DISPATCH_METHOD;
    if (kind == CallKind::PropertyGet) flags = DISPATCH_PROPERTYGET;
    if (kind == CallKind::MethodOrGet) flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (kind == CallKind::PropertyPut) {
        flags = DISPATCH_PROPERTYPUT;
        params.rgdispidNamedArgs = &propertyPut;
        params.cNamedArgs = 1;
    }

    unique_variant result;
    unique_excepinfo exception;
    UINT argError = 0;
    const HRESULT hr = dispatch.Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                       kind == CallKind::PropertyPut ? nullptr : result.addressof(),
                                       exception.addressof(), &argError);

    // The callee may have replaced a string behind a reference, and it may have done so before
    // it failed: the caller's variable sees it either way.
    for (std::size_t i = 0; i < n; ++i)
        if (args[i].isRef()) *args[i].ref = fromString(refs[i].get());

    if (hr == DISP_E_EXCEPTION) throw exceptionFailure(exception);
    if (FAILED(hr)) throw failure(hr);
    return fromVariant(result.get());
}

} // namespace

DISPID ComDispatch::dispidOf(const Member& member) {
    if (member.isDispid()) return std::get<std::int32_t>(member.id);
    const auto& name = std::get<std::u16string>(member.id);
    if (auto it = dispids_.find(name); it != dispids_.end()) return it->second;
    std::wstring w = wide(name);
    LPOLESTR names[] = {w.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (const HRESULT hr =
            dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
        FAILED(hr))
        throw failure(hr);
    dispids_.emplace(name, dispid);
    return dispid;
}

Value ComDispatch::invoke(const Member& member, CallKind kind, std::span<Arg> args) {
    return invokeDispatch(*dispatch_.get(), dispidOf(member), kind, args);
}

Object ComDispatch::queryInterface(Guid iid) {
    const IID id = interfaceId(iid);
    // The interfaces asked for are dual: their vtable starts with IDispatch's.
    com_ptr<IDispatch> d;
    if (const HRESULT hr = dispatch_->QueryInterface(id, d.put_void()); FAILED(hr))
        throw failure(hr);
    if (!d) throw failure(E_NOINTERFACE);
    // An object that answers with the pointer it is held by needs no second handle.
    if (d.get() == dispatch_.get())
        if (auto self = weak_from_this().lock()) return Object(std::move(self));
    return wrap(std::move(d));
}

ComAutomation::ComAutomation(NativePicker nativePicker) : nativePicker_(std::move(nativePicker)) {}

Object ComAutomation::createByClassId(Guid clsid, Guid iid) {
    const CLSID cls = parseGuid(clsid, ::CLSIDFromString);
    const IID id = parseGuid(iid, ::IIDFromString);
    // A dual interface, held through its IDispatch part.
    com_ptr<IDispatch> d;
    if (const HRESULT hr = ::CoCreateInstance(
            cls, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, id, d.put_void());
        FAILED(hr))
        throw failure(hr);
    return wrap(std::move(d));
}

Object ComAutomation::createByProgId(std::u16string_view progId) {
    const CLSID cls = classOfProgId(progId);
    com_ptr<IDispatch> d;
    if (const HRESULT hr = ::CoCreateInstance(
            cls, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, d.put_void());
        FAILED(hr))
        throw failure(hr);
    return wrap(std::move(d));
}

Object ComAutomation::attachRunning(std::u16string_view progId) {
    const CLSID cls = classOfProgId(progId);
    com_ptr<IUnknown> running;
    if (const HRESULT hr = ::GetActiveObject(cls, nullptr, running.put()); FAILED(hr))
        throw failure(hr);
    com_ptr<IDispatch> d;
    if (const HRESULT hr = running->QueryInterface(IID_IDispatch, d.put_void()); FAILED(hr))
        throw failure(hr);
    return wrap(std::move(d));
}

Object ComAutomation::createNativeFilePicker() {
    if (!nativePicker_)
        throw Failure(E_NOTIMPL, u"This program has no open-file dialog of its own.");
    return nativePicker_();
}

} // namespace bm::win32
