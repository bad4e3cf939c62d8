#include "run/messages.hpp"

#include "platform/decimal.hpp"

namespace bm::run {

namespace message {

std::u16string iconMissing(const std::u16string& iconPath, const std::u16string& description) {
    return u"Error: Can't load the icon file " + iconPath + u"\r\n" + description;
}

std::u16string rowsMissing(std::int32_t rows, std::int32_t n) {
    return u"Error: Only " + decimal(rows) + u" of " + decimal(n) +
           u" referenced files could be listed.\r\nFiles " + decimal(rows + 1) + u" to " +
           decimal(n) + u" will not be changed.";
}

std::u16string rowNotChanged(std::int32_t k, const std::u16string& description) {
    return u"Error: File " + decimal(k) + u" has not been changed:\r\n" + description +
           u"\r\nFile might not be a similiar part.";
}

std::u16string saveFailed(const std::u16string& description) {
    return u"Error saving document.\r\n" + description;
}

std::u16string noFilePicker(const std::u16string& description) {
    return u"Error: " + description + u"\r\nCan't find Common Dialog Library";
}

} // namespace message

void show(Steps& steps, toolkit::Toolkit& tk, const std::u16string& text) {
    steps.run([&] { tk.messageBox(text, ProgramTitle); });
}

} // namespace bm::run
