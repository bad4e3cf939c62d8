#pragma once
// One control of the window as the core sees it: its text, place, visibility and caret. It holds
// a native control only while it is realised; a row far from the view is data alone.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/toolkit.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bm::win32 {

class Win32Window;

// Failure numbers of the forms runtime, in the control facility.
namespace formshr {
inline constexpr auto ElementMissing = static_cast<std::int32_t>(0x800A0154u);
inline constexpr auto AlreadyLoaded = static_cast<std::int32_t>(0x800A0168u);
inline constexpr auto Unloaded = static_cast<std::int32_t>(0x800A016Cu);
inline constexpr auto InvalidValue = static_cast<std::int32_t>(0x800A017Cu);
inline constexpr auto NotSupported = static_cast<std::int32_t>(0x800A01B6u);
inline constexpr auto InvalidPicture = static_cast<std::int32_t>(0x800A01E1u);
} // namespace formshr

Failure unloadedFailure();

// The text a native control keeps when it is given this one: window texts end at U+0000.
std::u16string heldText(std::u16string_view text);

class Win32Control final : public toolkit::Control {
  public:
    Win32Control(Win32Window& window, const toolkit::ControlDesign& design, std::int16_t index,
                 float left, float top, bool visible);
    Win32Control(const Win32Control&) = delete;
    Win32Control& operator=(const Win32Control&) = delete;
    ~Win32Control() override;

    std::u16string text() const override;
    std::size_t textLength() const override;
    void setText(const std::u16string& text) override;
    void setVisible(bool visible) override;
    float top() const override { return top_; }
    void setTop(float twips) override;
    float left() const override { return left_; }
    void setLeft(float twips) override;
    void setCaret(std::int32_t position) override;
    bool alert() const override;
    void setAlert(bool alert) override;
    bool caution() const override;
    void setCaution(bool caution) override;
    std::u16string note() const override;
    void setNote(const std::u16string& note) override;

    // What the control's tooltip shows: its whole text and, below it, its note.
    std::u16string tipText() const;
    // Drawn in the alert colour; the window's colour messages ask.
    bool alerted() const noexcept { return alert_; }
    bool cautioned() const noexcept { return caution_; }

    // Null while the control is not realised.
    HWND hwnd() const noexcept { return hwnd_; }
    const toolkit::ControlDesign& design() const noexcept { return design_; }
    std::int16_t index() const noexcept { return index_; }
    bool inGroup() const noexcept { return design_.groupIndex != 0; }
    bool shown() const noexcept { return visible_; }
    bool focusable() const noexcept { return design_.kind != toolkit::ControlKind::Label; }
    bool changeSuppressed() const noexcept { return suppressChange_; }

    // Makes the native control in parent, at a place of the parent's client area.
    void realise(HWND parent, POINT at, SIZE size, HFONT font, WORD id);
    // Keeps the text and the selection, then destroys the native control.
    void release() noexcept;
    // The window and its native controls are gone: every later use fails.
    void forget() noexcept;
    // The user changed the native control's text.
    void takeTextFromControl();

    // The accessible name given to the native control when it was last realised, and what the
    // system answered; the same for the accessible description, which is the note.
    const std::u16string& accessibleName() const noexcept;
    HRESULT accessibleNameResult() const noexcept;
    const std::u16string& accessibleDescription() const noexcept;
    HRESULT accessibleDescriptionResult() const noexcept;
    void namedAs(const std::u16string& name, HRESULT result);
    void describedAs(const std::u16string& description, HRESULT result);

  private:
    friend class RowView; // keeps slot_
    void checkAlive() const;

    Win32Window& window_;
    const toolkit::ControlDesign& design_;
    std::int16_t index_;
    float left_, top_; // twips, kept so that repeated moves do not add up pixel rounding
    bool visible_;
    // The row view's bookkeeping: the control's place in its list sorted by position. Beside
    // the place and visibility, which the row view reads with it.
    std::size_t slot_ = 0;
    std::u16string text_;
    DWORD selectionStart_ = 0, selectionEnd_ = 0;
    HWND hwnd_ = nullptr; // a child: destroyed by release() or with the window
    bool alive_ = true;
    bool suppressChange_ = false;
    bool alert_ = false;
    bool caution_ = false;
    // What few controls have, apart: a window of tens of thousands of rows goes through every
    // control as it lays them out, and a smaller one is read faster.
    struct Aids {
        std::u16string note;
        std::u16string accessibleName;
        HRESULT accessibleNameResult = S_FALSE;
        std::u16string accessibleDescription;
        HRESULT accessibleDescriptionResult = S_FALSE;
    };
    std::unique_ptr<Aids> aids_; // none until one of them is set
    Aids& aids();
};

} // namespace bm::win32
