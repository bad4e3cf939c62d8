#include "driver/main.hpp"

#include "components/cad_application.hpp"
#include "components/document_server.hpp"
#include "driver/row_builder.hpp"
#include "run/main_module.hpp"
#include "run/messages.hpp"
#include "run/steps.hpp"
#include "window/design.hpp"
#include "window/show_target_form.hpp"

#include <memory>

namespace bm::driver {

namespace ds = components::docserver;
namespace message = run::message;
using run::ProgramTitle;
using run::Steps;

namespace {

constexpr std::size_t CaptionLimit = 70;
constexpr std::size_t CaptionTail = 67;

// Explorer and shortcuts quote a path that holds blanks. A double quote can never be part of a
// Windows file name, so one pair around the whole text is taken off; nothing else is touched.
std::u16string documentPath(std::u16string text) {
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.substr(1, text.size() - 2);
    return text;
}

class WindowRun {
  public:
    WindowRun(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
              filecheck::FileSystem& fs, locks::DocumentLocks& locks,
              files::FileSystem* journalFiles, profile::Profile* profile)
        : m_(tk, au, pr, fs) {
        m_.locks = &locks;
        m_.journalFiles = journalFiles;
        m_.profile = profile;
    }

    int main() {
        m_.Finished = false;
        m_.DocPath = documentPath(m_.process.argumentText());
        if (m_.DocPath.empty()) return 0;

        // Nothing here runs in skip-on-failure mode: these failures end the run.
        auto& form = targetForm();
        form.control(window::FileLabel).setText(m_.DocPath);
        const std::u16string iconPath = m_.process.executableFolder() + u"\\Velkmar.ico";
        try {
            form.window().setIcon(iconPath);
        } catch (const Failure& f) {
            m_.toolkit.messageBox(message::iconMissing(iconPath, f.description()), ProgramTitle);
            form.window().unload();
            return 1;
        }
        shortenCaption(form.control(window::FileLabel));

        Steps steps(m_.lastFailure);
        // Held by another run, it is tried again at "Set And Close"; the document opens anyway,
        // so that it can be looked at.
        m_.lockDocument();
        steps.run([&] { m_.TargetDoc = ds::OpenDocument(m_.docServer(), m_.DocPath); });
        if (m_.lastFailure.failed()) return fail(steps, message::OpenFailed);

        steps.enter();
        std::int16_t count = 0;
        steps.run(
            [&] { count = automation::toInt16(ds::Count(ds::ReferencedFiles(m_.TargetDoc))); });
        if (m_.lastFailure.failed()) return fail(steps, message::ListFailed);
        if (count < 1) return fail(steps, message::NoReferences);

        steps.run([&] {
            const std::int32_t n =
                automation::toInt32(ds::Count(ds::ReferencedFiles(m_.TargetDoc)));
            if (n < 0) throw Failure(hr::BadIndex, u"Subscript out of range");
            m_.OrgFileNames.assign(static_cast<std::size_t>(n) + 1, std::u16string());
        });
        std::int32_t n = 0;
        steps.run([&] { n = automation::toInt32(ds::Count(ds::ReferencedFiles(m_.TargetDoc))); });
        for (std::int32_t i = 1; i <= n; ++i) {
            // The path is read before the element is looked up, as an assignment evaluates.
            steps.run([&] {
                m_.orgFileName(i) = ds::FilePath(ds::Item(ds::ReferencedFiles(m_.TargetDoc), i));
            });
        }

        BuildReferenceRows(m_, form, steps);
        // A reference that got no row would stay un-re-pointed without a word: say so. A row
        // missing below the last one is reported by "Set And Close" itself.
        std::int32_t rows = n;
        steps.run([&] { rows = form.window().highestIndex(window::NewFileBox); });
        if (rows < n) run::show(steps, m_.toolkit, message::rowsMissing(rows, n));
        steps.run([&] { form.window().show(); });
        // Only now, so that no check can hold up the window's first showing.
        steps.run([&] { form.startChecks(); });

        // Waits for the next event before each pump, so an idle window costs no CPU. A window
        // whose visibility can't be read counts as closed, so the loop can't spin forever.
        while (visible() && !m_.Finished) {
            steps.run([&] { m_.toolkit.waitForEvent(); });
            steps.run([&] { m_.toolkit.pump(); });
        }
        return closing();
    }

  private:
    // The one window; created, hidden, by its first use.
    window::ShowTargetForm& targetForm() {
        if (!form_) form_ = std::make_unique<window::ShowTargetForm>(m_);
        return *form_;
    }

    void shortenCaption(toolkit::Control& label) {
        const std::u16string caption = label.text();
        if (caption.size() > CaptionLimit)
            label.setText(u"..." + caption.substr(caption.size() - CaptionTail));
    }

    bool visible() {
        try {
            return targetForm().window().visible();
        } catch (const Failure&) {
            return false;
        }
    }

    // The message is a step of its own: a box that fails still leads to the closing sequence.
    int fail(Steps& steps, const char16_t* text) {
        run::show(steps, m_.toolkit, text);
        return closing();
    }

    // Runs on every path once the document was asked for. The document is handed to the CAD
    // application before the server closes it, and the window is unloaded between the two.
    int closing() {
        Steps steps(m_.lastFailure);
        automation::Object application;
        steps.run([&] { application = components::cad::attach(m_.automation); });
        steps.enter();
        steps.run([&] { components::cad::openDocument(application, m_.DocPath); });
        steps.run([&] { targetForm().window().unload(); });
        steps.run([&] { ds::CloseServer(m_.docServer()); });
        m_.DocServer.reset();
        return 0;
    }

    run::MainModule m_;
    // Declared after the state it acts on, so that it goes first.
    std::unique_ptr<window::ShowTargetForm> form_;
};

} // namespace

int Main(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
         filecheck::FileSystem& fs, locks::DocumentLocks& locks, files::FileSystem* journalFiles,
         profile::Profile* profile) {
    return WindowRun(tk, au, pr, fs, locks, journalFiles, profile).main();
}

} // namespace bm::driver
