#pragma once
// One owner type per Win32/COM resource, after the microsoft/wil contract: put() releases what is
// held before handing out the address, addressof() does not; there is no operator& and no
// implicit conversion to the raw type or to bool.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace bm::win32 {

template <class T> class com_ptr {
  public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    // Takes a reference of its own; the caller keeps its reference.
    explicit com_ptr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    com_ptr(const com_ptr& o) noexcept : com_ptr(o.p_) {}
    com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    com_ptr& operator=(com_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~com_ptr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    T** addressof() noexcept { return &p_; }
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Takes over a reference the caller owns (e.g. a new object's first one).
    void attach(T* p) noexcept {
        if (T* old = std::exchange(p_, p)) old->Release();
    }
    [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }

  private:
    T* p_ = nullptr;
};

// A move-only owner of a plain handle H, closed by Close.
template <class H, void (*Close)(H) noexcept> class unique_any {
  public:
    unique_any() noexcept = default;
    explicit unique_any(H h) noexcept : h_(h) {}
    unique_any(unique_any&& o) noexcept : h_(o.release()) {}
    unique_any& operator=(unique_any&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~unique_any() { reset(); }

    H get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != H{}; }
    H* put() noexcept {
        reset();
        return &h_;
    }
    H* addressof() noexcept { return &h_; }
    void reset(H h = H{}) noexcept {
        if (H old = std::exchange(h_, h); old != H{}) Close(old);
    }
    [[nodiscard]] H release() noexcept { return std::exchange(h_, H{}); }

  private:
    H h_{};
};

namespace close {
inline void window(HWND h) noexcept {
    ::DestroyWindow(h);
}
inline void font(HFONT h) noexcept {
    ::DeleteObject(h);
}
inline void dc(HDC h) noexcept {
    ::DeleteDC(h);
}
inline void icon(HICON h) noexcept {
    ::DestroyIcon(h);
}
inline void bstr(BSTR b) noexcept {
    ::SysFreeString(b);
}
inline void hkey(HKEY h) noexcept {
    ::RegCloseKey(h);
}
inline void handle(HANDLE h) noexcept {
    ::CloseHandle(h);
}
inline void find(HANDLE h) noexcept {
    if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
}
} // namespace close

using unique_hwnd = unique_any<HWND, close::window>;
using unique_hfont = unique_any<HFONT, close::font>;
using unique_hicon = unique_any<HICON, close::icon>;
// A device context of CreateCompatibleDC, not one of GetDC.
using unique_hdc = unique_any<HDC, close::dc>;
using unique_bstr = unique_any<BSTR, close::bstr>;
using unique_hkey = unique_any<HKEY, close::hkey>;
// A search of FindFirstFile; where it fails (INVALID_HANDLE_VALUE), hold nothing.
using unique_hfind = unique_any<HANDLE, close::find>;
// A kernel handle; where failure is INVALID_HANDLE_VALUE, pass nullptr instead.
using unique_handle = unique_any<HANDLE, close::handle>;

class unique_variant {
  public:
    unique_variant() noexcept { ::VariantInit(&v_); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { reset(); }

    const VARIANT& get() const noexcept { return v_; }
    VARIANT* put() noexcept {
        reset();
        return &v_;
    }
    VARIANT* addressof() noexcept { return &v_; }
    void reset() noexcept { ::VariantClear(&v_); }
    // Hands the value to the caller, who then owns it; this one is left empty.
    [[nodiscard]] VARIANT release() noexcept {
        VARIANT v = v_;
        ::VariantInit(&v_);
        return v;
    }

  private:
    VARIANT v_;
};

// The arguments of one IDispatch::Invoke call, contiguous as DISPPARAMS wants them.
class unique_variant_array {
  public:
    // The few arguments of most calls are held in place, without an allocation.
    explicit unique_variant_array(std::size_t n) : n_(n) {
        if (n > small_.size()) large_.resize(n);
        v_ = n > small_.size() ? large_.data() : small_.data();
        for (std::size_t i = 0; i < n_; ++i)
            ::VariantInit(&v_[i]);
    }
    unique_variant_array(const unique_variant_array&) = delete;
    unique_variant_array& operator=(const unique_variant_array&) = delete;
    ~unique_variant_array() {
        for (std::size_t i = 0; i < n_; ++i)
            ::VariantClear(&v_[i]);
    }

    VARIANT* data() noexcept { return n_ == 0 ? nullptr : v_; }
    VARIANT& operator[](std::size_t i) noexcept { return v_[i]; }

  private:
    std::size_t n_;
    std::array<VARIANT, 4> small_;
    std::vector<VARIANT> large_;
    VARIANT* v_ = nullptr;
};

// Owns the three strings that a failing Invoke (or its deferred fill-in) puts in EXCEPINFO.
class unique_excepinfo {
  public:
    unique_excepinfo() noexcept = default;
    unique_excepinfo(const unique_excepinfo&) = delete;
    unique_excepinfo& operator=(const unique_excepinfo&) = delete;
    ~unique_excepinfo() {
        ::SysFreeString(e_.bstrSource);
        ::SysFreeString(e_.bstrDescription);
        ::SysFreeString(e_.bstrHelpFile);
    }

    EXCEPINFO* addressof() noexcept { return &e_; }
    const EXCEPINFO& get() const noexcept { return e_; }

  private:
    EXCEPINFO e_{};
};

// Balances a successful CoInitializeEx or OleInitialize of this thread.
template <void (*Undo)() noexcept> class unique_call {
  public:
    explicit unique_call(bool armed) noexcept : armed_(armed) {}
    unique_call(const unique_call&) = delete;
    unique_call& operator=(const unique_call&) = delete;
    ~unique_call() {
        if (armed_) Undo();
    }

  private:
    bool armed_;
};

namespace close {
inline void couninitialize() noexcept {
    ::CoUninitialize();
}
inline void oleuninitialize() noexcept {
    ::OleUninitialize();
}
} // namespace close

using unique_couninitialize_call = unique_call<close::couninitialize>;
using unique_oleuninitialize_call = unique_call<close::oleuninitialize>;

} // namespace bm::win32
