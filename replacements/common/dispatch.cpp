/*
 * Carries a client's Invoke to a component's own code and brings the outcome back as an HRESULT.
 * Invoke wraps the flags and arguments in a Call, passes it to the derived class's invoke, and
 * translates what that throws. The set functions fill a local variant, which reaches the client
 * only on success. Dispatch objects and class factories also count themselves in two module-wide
 * counters, which idle() reads to tell whether anything still needs the module.
 */
#include "dispatch.hpp"

#include <algorithm>
#include <new>

namespace bm::com {

namespace {
// Null where there is no memory for it.
win32::unique_bstr newBstr(std::wstring_view text) noexcept {
    return win32::unique_bstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}
} // namespace

namespace module {
namespace {
// Atomic because objects may be created and released on different threads.
std::atomic<long> objects{0};
std::atomic<long> locks{0};
} // namespace
void addObject() noexcept {
    ++objects;
}
void removeObject() noexcept {
    --objects;
}
// Locks and unlocks must come in pairs, since idle() wants the count to be exactly zero.
void lock(bool locked) noexcept {
    if (locked)
        ++locks;
    else
        --locks;
}
bool idle() noexcept {
    return objects == 0 && locks == 0;
}
} // namespace module

// ---- Call ----

Call::Call(WORD flags, DISPPARAMS* params) noexcept : flags_(flags), params_(params) {}

// Checks the flags first, then the named arguments, then the count, so a call with several faults
// reports the first of these. For example, a get with flags 3 (method and property get) passes the
// flag check for both Method and PropertyGet.
void Call::expect(CallKind kind, UINT count) const {
    // Either put flag rules out a method or a read, but only DISPATCH_PROPERTYPUT satisfies
    // PropertyPut. A call flagged PROPERTYPUTREF alone therefore matches no kind.
    const bool put = (flags_ & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    bool matches = false;
    switch (kind) {
    case CallKind::Method:
        matches = !put && (flags_ & DISPATCH_METHOD) != 0;
        break;
    case CallKind::PropertyGet:
        matches = !put && (flags_ & DISPATCH_PROPERTYGET) != 0;
        break;
    case CallKind::PropertyPut:
        matches = (flags_ & DISPATCH_PROPERTYPUT) != 0;
        break;
    }
    if (!matches) throw InvokeError{DISP_E_MEMBERNOTFOUND};

    const UINT named = params_ ? params_->cNamedArgs : 0;
    if (kind == CallKind::PropertyPut) {
        // The value of a put is the one argument named DISPID_PROPERTYPUT.
        if (named != 1 || params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            throw InvokeError{DISP_E_PARAMNOTOPTIONAL};
    } else if (named != 0) {
        throw InvokeError{DISP_E_NONAMEDARGS};
    }
    // cArgs includes the value of a put, so a plain property write is expected with a count of 1,
    // not 0. Null params count as no arguments.
    const UINT given = params_ ? params_->cArgs : 0;
    if (given != count) throw InvokeError{DISP_E_BADPARAMCOUNT};
}

bool Call::overwriteString(UINT position, std::wstring_view text) const {
    UINT index = 0;
    const VARIANT& v = at(position, index);
    if (v.vt != (VT_BYREF | VT_BSTR) || !v.pbstrVal) return false;
    // The new string is allocated before the old one is freed. A failed allocation then leaves the
    // caller's string intact, and text may even point into the old string.
    BSTR replacement = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!replacement) throw std::bad_alloc();
    ::SysFreeString(*v.pbstrVal);
    *v.pbstrVal = replacement;
    return true;
}

const VARIANT& Call::at(UINT position, UINT& index) const {
    if (!params_ || position >= params_->cArgs) throw InvokeError{DISP_E_BADPARAMCOUNT};
    // With three arguments, position 0 is rgvarg[2] and position 2 is rgvarg[0]. The index also
    // goes back to the reader, which needs it to report a type mismatch.
    index = params_->cArgs - 1 - position; // rgvarg holds the arguments in reverse order
    return params_->rgvarg[index];
}

// The view points into the caller's BSTR and is not a copy. It ends with the Invoke call at the
// latest, and sooner if overwriteString() replaces that same string.
std::wstring_view Call::string(UINT position) const {
    UINT index = 0;
    const VARIANT& v = at(position, index);
    BSTR text = nullptr;
    if (v.vt == VT_BSTR)
        text = v.bstrVal;
    else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal)
        text = *v.pbstrVal;
    else
        throw InvokeError{DISP_E_TYPEMISMATCH, index};
    // A null BSTR counts as an empty string in Automation. SysStringLen takes the stored length,
    // so embedded nulls survive.
    return text ? std::wstring_view(text, ::SysStringLen(text)) : std::wstring_view();
}

// Nothing is coerced: a double or a numeric string is a type mismatch. A 16-bit value is widened
// with its sign, so a VT_I2 of -1 gives -1.
std::int32_t Call::integer(UINT position) const {
    UINT index = 0;
    const VARIANT& v = at(position, index);
    switch (v.vt) {
    case VT_I4:
        return v.lVal;
    case VT_I2:
        return v.iVal;
    case VT_BYREF | VT_I4:
        if (v.plVal) return *v.plVal;
        // A by-reference argument with a null pointer leaves the switch and ends in the type
        // mismatch below.
        break;
    case VT_BYREF | VT_I2:
        if (v.piVal) return *v.piVal;
        break;
    default:
        break;
    }
    throw InvokeError{DISP_E_TYPEMISMATCH, index};
}

bool Call::boolean(UINT position) const {
    UINT index = 0;
    const VARIANT& v = at(position, index);
    // VARIANT_FALSE is 0, and any other value counts as true, so a client that passes 1 instead of
    // -1 is understood.
    if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
    if (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) return *v.pboolVal != VARIANT_FALSE;
    throw InvokeError{DISP_E_TYPEMISMATCH, index};
}

// The pointer is borrowed: no reference is added, so a caller that keeps it past the call must add
// one. It may be null, as a variant can carry an empty object reference.
IDispatch* Call::object(UINT position) const {
    UINT index = 0;
    const VARIANT& v = at(position, index);
    if (v.vt == VT_DISPATCH) return v.pdispVal;
    if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal) return *v.ppdispVal;
    throw InvokeError{DISP_E_TYPEMISMATCH, index};
}

// ---- DispatchObject ----

DispatchObject::DispatchObject(const wchar_t* source, std::span<const Member> members,
                               const IID& extraIid) noexcept
    : source_(source), members_(members), extraIid_(extraIid) {
    // Counted until the destructor runs, which keeps idle() false. source_ and members_ merely
    // point at the caller's data, which must outlive the object.
    module::addObject();
}

DispatchObject::~DispatchObject() {
    module::removeObject();
}

HRESULT STDMETHODCALLTYPE DispatchObject::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) ||
        ::IsEqualIID(iid, extraIid_) || offersPrivately(iid)) {
        // Every interface id answered here is IDispatch itself: clients reach the members
        // through IDispatch::Invoke only.
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DispatchObject::AddRef() noexcept {
    return ++references_;
}

ULONG STDMETHODCALLTYPE DispatchObject::Release() noexcept {
    // The count is kept in a local because references_ is gone after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE DispatchObject::GetTypeInfoCount(UINT* count) noexcept {
    // Zero tells clients that there is no type information, so they have to use GetIDsOfNames and
    // Invoke. GetTypeInfo accordingly refuses every index.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE DispatchObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                                        LCID, DISPID* ids) noexcept {
    if (!::IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // Every id is set before the search, so names that aren't found come back as DISPID_UNKNOWN.
    // Only names[0] is the member; the rest would be argument names, and asking for them fails the
    // call even when ids[0] was found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    HRESULT hr = DISP_E_UNKNOWNNAME;
    // Automation names are case-insensitive.
    for (const Member& member : members_) {
        if (names[0] && ::CompareStringOrdinal(names[0], -1, member.name, -1, TRUE) == CSTR_EQUAL) {
            ids[0] = member.id;
            hr = S_OK;
            break;
        }
    }
    // No member takes named arguments.
    return count > 1 ? DISP_E_UNKNOWNNAME : hr;
}

HRESULT STDMETHODCALLTYPE DispatchObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags,
                                                 DISPPARAMS* params, VARIANT* result,
                                                 EXCEPINFO* exception,
                                                 UINT* argumentError) noexcept {
    if (!::IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    try {
        // The result is built here, so a throw from invoke frees a half-made value and leaves the
        // client's result untouched.
        win32::unique_variant value;
        invoke(id, Call(flags, params), value);
        // The client's variant is overwritten without being cleared, so it must hold nothing on
        // entry. If the client passed no result, value frees what it holds.
        if (result) *result = value.release();
        return S_OK;
    } catch (const InvokeError& e) {
        // e.argument is already an rgvarg index, which is what the client expects here.
        if (e.code == DISP_E_TYPEMISMATCH && argumentError) *argumentError = e.argument;
        return e.code;
    } catch (const Failure& f) {
        // With nowhere to put the description, the failure's own code is the most the client can
        // get.
        if (!exception) return f.code;
        *exception = EXCEPINFO{};
        exception->scode = f.code;
        // The client takes over both strings. newBstr doesn't throw, so a lack of memory here
        // merely leaves a string null while the code still arrives.
        exception->bstrSource = newBstr(source_).release();
        exception->bstrDescription = newBstr(f.description).release();
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// ---- results ----

void setString(win32::unique_variant& result, std::wstring_view text) {
    // The string is made before result is touched, so a failed allocation leaves the earlier
    // result as it was.
    win32::unique_bstr value = newBstr(text);
    if (!value) throw std::bad_alloc();
    VARIANT* v = result.put();
    v->vt = VT_BSTR;
    v->bstrVal = value.release();
}

void setString(win32::unique_variant& result, std::u16string_view text) {
    // Copied into the new string itself, with no wide copy in between.
    win32::unique_bstr value(::SysAllocStringLen(nullptr, static_cast<UINT>(text.size())));
    if (!value) throw std::bad_alloc();
    // Each char16_t becomes one wchar_t, both 16 bits wide on Windows, so surrogate pairs pass
    // through unchanged.
    std::copy(text.begin(), text.end(), value.get());
    VARIANT* v = result.put();
    v->vt = VT_BSTR;
    v->bstrVal = value.release();
}

void setString(win32::unique_variant& result, win32::unique_bstr text) noexcept {
    VARIANT* v = result.put();
    v->vt = VT_BSTR;
    v->bstrVal = text.release();
}

void setInteger(win32::unique_variant& result, std::int32_t value) {
    VARIANT* v = result.put();
    v->vt = VT_I4;
    v->lVal = value;
}

void setBoolean(win32::unique_variant& result, bool value) {
    VARIANT* v = result.put();
    v->vt = VT_BOOL;
    // VARIANT_TRUE is -1, so storing the C++ value 1 would fail clients that compare with it.
    v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void setObject(win32::unique_variant& result, win32::com_ptr<IDispatch> object) {
    VARIANT* v = result.put();
    v->vt = VT_DISPATCH;
    // Moves the reference into the variant, so no AddRef is needed. A null object gives a
    // VT_DISPATCH holding null.
    v->pdispVal = object.detach();
}

// ---- ClassFactory ----

ClassFactory::ClassFactory(Create create) noexcept : create_(create) {
    module::addObject();
}
ClassFactory::~ClassFactory() {
    module::removeObject();
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() noexcept {
    return ++references_;
}

ULONG STDMETHODCALLTYPE ClassFactory::Release() noexcept {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                       void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Objects made here can't be part of an outer object, so a controlling unknown is refused.
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) noexcept {
    module::lock(lock != FALSE);
    return S_OK;
}

HRESULT getClassObject(REFCLSID requested, const CLSID& offered, ClassFactory::Create create,
                       REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!::IsEqualCLSID(requested, offered)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        // The factory starts with one reference, held by this local. A successful QueryInterface
        // adds the client's, which remains after the local lets go; a refused interface leaves
        // none, and the factory is deleted.
        win32::com_ptr<ClassFactory> factory = adopt(new ClassFactory(create));
        return factory->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace bm::com
