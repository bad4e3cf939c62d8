/*
 * Gives COM pointers, BSTRs, VARIANTs and closable Windows handles a single owner whose destructor
 * frees them. The pointer, string and handle owners free through reset(), which empties the member
 * before it calls the freeing function, so an owner that was reset or moved from frees nothing
 * later. Raw values come in through an owning constructor, attach() or put(), and leave through
 * detach(), release() or moveTo().
 */
#pragma once
// One owner type per COM resource, after the contract of microsoft/wil: put() releases before it
// hands out the address, addressof() does not; no operator&, no implicit conversion to the raw
// pointer or to bool.

#ifndef _WIN32
#error "com_raii.hpp is for Windows builds only"
#endif

#include <windows.h>

#include <oleauto.h> // needs windows.h first

#include <string_view>
#include <utility>

namespace bm::com {

template <class T> class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // Taking other by value serves copy and move assignment alike. After the swap the parameter
    // holds the old pointer and releases it on return, so self-assignment needs no check.
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) noexcept {
        ComPtr result;
        result.p_ = p;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr copy(T* p) noexcept {
        // The reference is added first because attach() adds none, while the result's destructor
        // will release one.
        if (p) p->AddRef();
        return attach(p);
    }
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept {
        // p_ is null before Release runs, so code reached from the object's destruction finds this
        // owner already empty and can't release twice.
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    bool empty() const noexcept { return p_ == nullptr; }

    T** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    // Keeps the current reference. A callee that overwrites the pointer without releasing it would
    // leak that reference; put() is for pure out parameters.
    T** addressof() noexcept { return &p_; }

  private:
    T* p_ = nullptr;
};

class UniqueBstr {
  public:
    UniqueBstr() noexcept = default;
    // The string must come from the SysAllocString family, since reset() frees it with
    // SysFreeString.
    explicit UniqueBstr(BSTR owned) noexcept : b_(owned) {}
    UniqueBstr(UniqueBstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        // Without this check a self-move would free the string and leave the owner empty.
        if (this != &other) {
            reset();
            b_ = std::exchange(other.b_, nullptr);
        }
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    ~UniqueBstr() { reset(); }

    // Empty on allocation failure; callers that need the text check empty().
    static UniqueBstr from(std::wstring_view text) noexcept {
        return UniqueBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    }

    void reset() noexcept {
        if (BSTR b = std::exchange(b_, nullptr)) ::SysFreeString(b);
    }
    BSTR get() const noexcept { return b_; }
    BSTR release() noexcept { return std::exchange(b_, nullptr); }
    BSTR* put() noexcept {
        reset();
        return &b_;
    }
    // Tells a null BSTR only. A string of length 0 made by from() is a real allocation, so empty()
    // is false for it.
    bool empty() const noexcept { return b_ == nullptr; }

  private:
    BSTR b_ = nullptr;
};

// Owns one VARIANT with whatever it holds. moveTo() copies the structure bit by bit and then
// reinitialises v_ instead of clearing it, so a string or interface inside still has exactly one
// owner.
class UniqueVariant {
  public:
    // VariantClear reads the type tag, so the tag must be set before the destructor or
    // reset_and_addressof() can run.
    UniqueVariant() noexcept { ::VariantInit(&v_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { ::VariantClear(&v_); }

    VARIANT* get() noexcept { return &v_; }
    const VARIANT* get() const noexcept { return &v_; }
    VARIANT* reset_and_addressof() noexcept {
        ::VariantClear(&v_);
        return &v_;
    }
    // Hands the value to a caller's VARIANT (which must hold nothing of its own).
    void moveTo(VARIANT* out) noexcept {
        *out = v_;
        ::VariantInit(&v_);
    }

  private:
    VARIANT v_;
};

// Windows handles: HKEY, kernel handles.
template <class H, auto Close, H Invalid = H{}> class UniqueHandleOf {
  public:
    UniqueHandleOf() noexcept = default;
    explicit UniqueHandleOf(H h) noexcept : h_(h) {}
    UniqueHandleOf(UniqueHandleOf&& other) noexcept : h_(std::exchange(other.h_, Invalid)) {}
    UniqueHandleOf& operator=(UniqueHandleOf&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, Invalid);
        }
        return *this;
    }
    UniqueHandleOf(const UniqueHandleOf&) = delete;
    UniqueHandleOf& operator=(const UniqueHandleOf&) = delete;
    ~UniqueHandleOf() { reset(); }

    void reset() noexcept {
        // Close runs only for a value other than Invalid, and h_ is already Invalid by then.
        if (H h = std::exchange(h_, Invalid); h != Invalid) Close(h);
    }
    H get() const noexcept { return h_; }
    H* put() noexcept {
        reset();
        return &h_;
    }
    bool valid() const noexcept { return h_ != Invalid; }

  private:
    H h_ = Invalid;
};

// Drops the status, because reset() runs in destructors and has no way to report it.
inline void closeKey(HKEY key) noexcept {
    ::RegCloseKey(key);
}
inline void closeHandle(HANDLE handle) noexcept {
    ::CloseHandle(handle);
}

using UniqueHkey = UniqueHandleOf<HKEY, closeKey>;
using UniqueHandle = UniqueHandleOf<HANDLE, closeHandle>;

} // namespace bm::com
