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

std::u16string restOfFolder(const std::u16string& folder,
                            const std::vector<std::pair<std::int32_t, std::u16string>>& rows) {
    const bool one = rows.size() == 1;
    std::u16string text =
        u"The folder " + folder + u" also holds " +
        (one ? u"the missing file of another row:" : u"the missing files of other rows:");
    for (std::size_t k = 0; k < rows.size() && k < FollowUpRowsListed; ++k)
        text += u"\r\nRow " + decimal(rows[k].first) + u": " + rows[k].second;
    if (rows.size() > FollowUpRowsListed)
        text += u"\r\nand " + decimal(static_cast<std::int32_t>(rows.size() - FollowUpRowsListed)) +
                u" more";
    text += one ? u"\r\n\r\nPut this file into its row too?"
                : u"\r\n\r\nPut these files into their rows too?";
    return text;
}

} // namespace message

void show(Steps& steps, toolkit::Toolkit& tk, const std::u16string& text) {
    steps.run([&] { tk.messageBox(text, ProgramTitle); });
}

} // namespace bm::run
