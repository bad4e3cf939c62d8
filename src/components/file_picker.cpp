/*
 * Wraps a file dialog object in plain typed calls made by member name. The setters all go through
 * put, showOpen runs the dialog, and fileName reads the FileName property as it stands at the
 * call, so it is of use once showOpen has returned.
 */
#include "components/file_picker.hpp"

namespace bm::components {

using automation::Arg;
using automation::CallKind;
using automation::Member;

FilePicker FilePicker::create(automation::Automation& au, std::u16string_view progId) {
    return FilePicker(au.createByProgId(progId));
}

FilePicker FilePicker::createNative(automation::Automation& au) {
    return FilePicker(au.createNativeFilePicker());
}

// Takes its arguments by value and moves them into the call, so each setter pays for one copy
// only.
void FilePicker::put(std::u16string name, automation::Value v) const {
    std::array args{Arg::byValue(std::move(v))};
    object_->invoke(Member::named(std::move(name)), CallKind::PropertyPut, args);
}

void FilePicker::setFilter(const std::u16string& v) const {
    put(u"Filter", v);
}
void FilePicker::setDialogTitle(const std::u16string& v) const {
    put(u"DialogTitle", v);
}
void FilePicker::setFlags(std::int32_t v) const {
    put(u"Flags", v);
}
void FilePicker::setInitDir(const std::u16string& v) const {
    put(u"InitDir", v);
}

void FilePicker::showOpen() const {
    object_->invoke(Member::named(u"ShowOpen"), CallKind::Method, {});
}

std::u16string FilePicker::fileName() const {
    return automation::toString(
        object_->invoke(Member::named(u"FileName"), CallKind::PropertyGet, {}));
}

} // namespace bm::components
