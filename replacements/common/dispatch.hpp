#pragma once
// A hand-written IDispatch base for the replacement components: reference counting, names to
// DISPIDs, argument checks, and the one border where C++ exceptions turn into HRESULTs and a
// filled EXCEPINFO.

#ifndef _WIN32
#error "dispatch.hpp is for Windows builds only"
#endif

#include "platform/win32/raii.hpp"

#include <windows.h>

#include <oleauto.h> // needs windows.h first

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace bm::com {

// Live objects and server locks, for DllCanUnloadNow.
namespace module {
void addObject() noexcept;
void removeObject() noexcept;
void lock(bool locked) noexcept;
bool idle() noexcept;
} // namespace module

// A failure the client sees as DISP_E_EXCEPTION with this number and description.
struct Failure {
    HRESULT code;
    std::wstring description;
};

// A protocol error (wrong member, count or type), returned as the HRESULT itself.
struct InvokeError {
    HRESULT code;
    UINT argument = 0; // index into rgvarg, for DISP_E_TYPEMISMATCH
};

// The kind a member is declared with, as a type library would declare it.
enum class CallKind { Method, PropertyGet, PropertyPut };

// The arguments of one Invoke, read in natural (left to right) order.
class Call {
  public:
    Call(WORD flags, DISPPARAMS* params) noexcept;

    // Throws InvokeError unless the call fits a member declared with this kind, and has exactly
    // this many arguments. A call fits when its flags include the kind's flag, as with a type
    // library: DISPATCH_METHOD | DISPATCH_PROPERTYGET fits a method and a property read alike,
    // DISPATCH_METHOD alone fits no property read.
    void expect(CallKind kind, UINT count) const;
    // For members that are read and written: is this the write?
    bool isPropertyPut() const noexcept { return (flags_ & DISPATCH_PROPERTYPUT) != 0; }

    std::wstring_view string(UINT position) const; // VT_BSTR, by value or by reference
    std::int32_t integer(UINT position) const;     // VT_I4 or VT_I2, by value or by reference
    bool boolean(UINT position) const;             // VT_BOOL, by value or by reference
    IDispatch* object(UINT position) const;        // VT_DISPATCH, by value or by reference
    // Puts another text into a string passed by reference, as a misbehaving component may;
    // false when the string came by value.
    bool overwriteString(UINT position, std::wstring_view text) const;

  private:
    const VARIANT& at(UINT position, UINT& index) const;

    WORD flags_;
    DISPPARAMS* params_;
};

struct Member {
    const wchar_t* name;
    DISPID id;
};

// Takes over the one reference that a new object starts with: adopt<IDispatch>(new T(...)).
template <class I> win32::com_ptr<I> adopt(I* created) noexcept {
    win32::com_ptr<I> owner;
    owner.attach(created);
    return owner;
}

// Base of every dispatch object here. Objects start with one reference, owned by whoever
// created them (use adopt).
class DispatchObject : public IDispatch {
  public:
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid,
                                          ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) noexcept override;

  protected:
    // source: the EXCEPINFO source name; members: the names GetIDsOfNames knows (may be empty
    // for objects reached by DISPID only); extraIid: the one interface id besides IUnknown and
    // IDispatch that the object answers with itself.
    DispatchObject(const wchar_t* source, std::span<const Member> members,
                   const IID& extraIid) noexcept;
    virtual ~DispatchObject();

    // Throws Failure or InvokeError; anything else becomes E_UNEXPECTED.
    virtual void invoke(DISPID id, const Call& call, win32::unique_variant& result) = 0;

    // An extra interface id answered with this object; by default none.
    virtual bool offersPrivately(const IID&) const noexcept { return false; }

  private:
    std::atomic<ULONG> references_{1};
    const wchar_t* source_;
    std::span<const Member> members_;
    IID extraIid_;
};

// Results.
void setString(win32::unique_variant& result, std::wstring_view text);
void setString(win32::unique_variant& result, std::u16string_view text);
// Takes over a string already made (never null).
void setString(win32::unique_variant& result, win32::unique_bstr text) noexcept;
void setInteger(win32::unique_variant& result, std::int32_t value);
void setBoolean(win32::unique_variant& result, bool value);
void setObject(win32::unique_variant& result, win32::com_ptr<IDispatch> object);

// UTF-16 as the interface carries it, and the core's string type.
inline std::u16string toU16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}
inline std::wstring toWide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// The class factory of a component: creates an object and asks it for the requested interface.
class ClassFactory : public IClassFactory {
  public:
    using Create = HRESULT (*)(REFIID iid, void** out);
    explicit ClassFactory(Create create) noexcept;
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** out) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

  private:
    virtual ~ClassFactory();
    std::atomic<ULONG> references_{1};
    Create create_;
};

// DllGetClassObject for a module with one class.
HRESULT getClassObject(REFCLSID requested, const CLSID& offered, ClassFactory::Create create,
                       REFIID iid, void** out) noexcept;

// Creates a T (holding one reference) and asks it for iid; for ClassFactory::Create.
template <class T> HRESULT createAndQuery(REFIID iid, void** out) noexcept {
    try {
        win32::com_ptr<T> object = adopt(new T());
        return object->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace bm::com
