/*
 * Builds message texts from counts, paths and failure descriptions, and shows a finished text in a
 * box. The text functions only join strings and return them; show alone reaches the toolkit, as a
 * step of the caller's Steps. A box that fails therefore overwrites the caller's failure record,
 * so whatever is needed from that record has to be taken before the call.
 */
#include "run/messages.hpp"

#include "platform/decimal.hpp"

namespace bm::run {

namespace message {

std::u16string iconMissing(const std::u16string& iconPath, const std::u16string& description) {
    return u"Error: Can't load the icon file " + iconPath + u"\r\n" + description;
}

// The listed files are taken to be the first ones: 3 rows of 5 references name files 4 to 5 as
// left out.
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

// Missing targets lead when both kinds are left: 2, 1 and 5 give "2 of 5 targets missing, 1
// unreachable", while 0, 1 and 1 give "1 of 1 target unreachable".
std::u16string leftToFix(std::int32_t missing, std::int32_t unreachable, std::int32_t n) {
    if (missing <= 0 && unreachable <= 0) return {};
    std::u16string text = (missing > 0 ? decimal(missing) : decimal(unreachable)) + u" of " +
                          decimal(n) + (n == 1 ? u" target " : u" targets ");
    if (missing > 0) {
        text += u"missing";
        if (unreachable > 0) text += u", " + decimal(unreachable) + u" unreachable";
    } else {
        text += u"unreachable";
    }
    return text + u" \u2014 F8: next";
}

std::u16string restOfFolder(const std::u16string& folder,
                            const std::vector<std::pair<std::int32_t, std::u16string>>& rows,
                            const FolderMoved& moved) {
    const std::size_t total = rows.size() + moved.rows.size();
    const bool one = total == 1;
    std::u16string text;
    std::size_t listed = 0;
    // The count in listed runs on across both calls, so the limit covers the two groups together.
    auto list = [&](const std::vector<std::pair<std::int32_t, std::u16string>>& part) {
        for (std::size_t k = 0; k < part.size() && listed < FollowUpRowsListed; ++k, ++listed)
            text += u"\r\nRow " + decimal(part[k].first) + u": " + part[k].second;
    };
    if (!rows.empty()) {
        text += u"The folder " + folder + u" also holds " +
                (rows.size() == 1 ? u"the missing file of another row:"
                                  : u"the missing files of other rows:");
        list(rows);
    }
    // Once the first group has used up the limit, this heading is left out too, or it would stand
    // above an empty list. Its rows still count in total.
    if (!moved.rows.empty() && listed < FollowUpRowsListed) {
        if (!text.empty()) text += u"\r\n\r\n";
        text += u"The folder " + moved.from + u" seems to have moved to " + moved.to +
                u", which holds " +
                (moved.rows.size() == 1 ? u"the missing file of another row:"
                                        : u"the missing files of other rows:");
        list(moved.rows);
    }
    // With 8 rows in the folder and 5 moved ones, 8 and then 2 are listed, and this adds "and 3
    // more".
    if (total > FollowUpRowsListed)
        text +=
            u"\r\nand " + decimal(static_cast<std::int32_t>(total - FollowUpRowsListed)) + u" more";
    text += one ? u"\r\n\r\nPut this file into its row too?"
                : u"\r\n\r\nPut these files into their rows too?";
    return text;
}

} // namespace message

void show(Steps& steps, toolkit::Toolkit& tk, const std::u16string& text) {
    steps.run([&] { tk.messageBox(text, ProgramTitle); });
}

} // namespace bm::run
