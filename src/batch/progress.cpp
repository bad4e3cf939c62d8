/*
 * Draws one console line that is rewritten in place by means of a carriage return. The constructor
 * takes the start time, advance() decides whether a redraw is due and has line() build the text,
 * and clear() blanks it. advance() and clear() share shownWidth_, the width of what is on the
 * console now, so that the rest of a longer line gets overwritten.
 */
#include "batch/progress.hpp"

#include "batch/text.hpp"

#include <cmath>
#include <cstdio>

namespace bm::batch {

Progress::Progress(console::Console& con, std::size_t total, bool enabled)
    : con_(con), total_(total), enabled_(enabled) {
    if (enabled_) start_ = con_.seconds();
}

std::string Progress::line(std::size_t done, std::size_t total, const std::u16string& document,
                           double elapsed) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string head = "[";
    head += std::to_string(done);
    head += '/';
    head += std::to_string(total);
    head += "] ";
    std::string tail;
    // Without elapsed time or a finished document there is no rate to divide by, so the tail stays
    // empty. For 10 of 40 done in 5 s the rate is 2/s and the ETA 30 / 2 = 15 s, shown as 0:15.
    // done must not exceed total, since the subtraction is unsigned.
    if (elapsed > 0 && done > 0) {
        const double rate = static_cast<double>(done) / elapsed;
        const auto eta =
            static_cast<long long>(std::llround(static_cast<double>(total - done) / rate));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "  %.1f/s  ETA %lld:%02lld", rate, eta / 60, eta % 60);
        tail = buffer;
    }
    // The document is shortened from the left, so its name stays in view.
    const std::size_t room = ProgressWidth > head.size() + tail.size() + 3
                                 ? ProgressWidth - head.size() - tail.size()
                                 : 3;
    std::u16string doc = document;
    if (doc.size() > room) {
        std::u16string shortened = u"...";
        shortened += doc.substr(doc.size() - (room - 3));
        doc = std::move(shortened);
    }
    head += toUtf8(doc);
    head += tail;
    return head;
}

void Progress::advance(std::size_t done, const std::u16string& document) {
    if (!enabled_) return;
    const double now = con_.seconds();
    // About ten lines a second at most; the console is slower than the work.
    if (done < total_ && lastDrawn_ >= 0 && now - lastDrawn_ < 0.1) return;
    lastDrawn_ = now;
    const std::string text = line(done, total_, document, now - start_);
    const std::size_t width = fromUtf8(text).value_or(u"").size();
    std::string out = "\r";
    out += text;
    // A line of 40 characters after one of 60 gets 20 blanks, or the old end would stay in view.
    if (width < shownWidth_) out += std::string(shownWidth_ - width, ' ');
    shownWidth_ = width;
    con_.error(out);
}

void Progress::clear() {
    if (!enabled_ || shownWidth_ == 0) return;
    std::string out = "\r";
    out.append(shownWidth_, ' ');
    out += '\r';
    con_.error(out);
    shownWidth_ = 0;
}

} // namespace bm::batch
