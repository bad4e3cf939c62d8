#include "driver/row_builder.hpp"

#include "components/document_server.hpp"
#include "platform/decimal.hpp"
#include "window/design.hpp"

namespace bm::driver {

namespace ds = components::docserver;
using namespace bm::window;

namespace {
// Made once: a caption this long is a heap copy, and every row gets one.
const std::u16string PickNew = u"Pick New";
} // namespace

void BuildReferenceRows(run::MainModule& m, window::ShowTargetForm& form, run::Steps& steps) {
    std::int32_t n = 0;
    steps.run([&] { n = automation::toInt32(ds::Count(ds::ReferencedFiles(m.TargetDoc))); });
    // Rows are indexed by 16-bit numbers; the driver has already refused counts beyond that.
    if (n > 32767) n = 32767;

    for (std::int32_t k = 1; k <= n; ++k) {
        const auto j = static_cast<std::int16_t>(k);
        const auto above = static_cast<std::int16_t>(k - 1);
        // The commit button and the window's height follow the rows that were made, so that a
        // row the window could not make leaves no empty band above the button.
        bool made = j == 1;

        // Create, show and fill one element, then place it under its neighbour of the row above.
        auto placeBelow = [&](std::u16string_view group) {
            steps.run([&] {
                form.element(group, j).setTop(form.element(group, above).top() + RowPitch);
            });
            steps.run([&] { form.element(group, j).setLeft(form.element(group, above).left()); });
        };
        auto create = [&](std::u16string_view group) {
            steps.run([&] {
                form.window().createElement(group, j);
                made = true;
            });
        };
        auto show = [&](std::u16string_view group) {
            steps.run([&] { form.element(group, j).setVisible(true); });
        };

        if (j > 1) create(NumLabel);
        show(NumLabel);
        steps.run([&] { form.element(NumLabel, j).setText(decimal(j)); });
        if (j > 1) placeBelow(NumLabel);

        if (j > 1) create(OrgFileBox);
        show(OrgFileBox);
        steps.run([&] { form.element(OrgFileBox, j).setText(m.orgFileName(j)); });
        if (j > 1) placeBelow(OrgFileBox);

        if (j > 1) create(NewFileBox);
        show(NewFileBox);
        steps.run([&] { form.element(NewFileBox, j).setText(m.orgFileName(j)); });
        if (j > 1) placeBelow(NewFileBox);
        steps.run([&] { caretToEnd(form.element(NewFileBox, j)); });

        if (j > 1) create(BrowseButton);
        show(BrowseButton);
        steps.run([&] { form.element(BrowseButton, j).setText(PickNew); });
        if (j > 1) placeBelow(BrowseButton);

        if (j > 1 && made) {
            steps.run([&] {
                auto& set = form.control(SetButton);
                set.setTop(set.top() + RowPitch);
            });
            steps.run([&] { form.window().setHeight(form.window().height() + RowPitch); });
        }
    }
}

} // namespace bm::driver
