/*
 * Holds one update step at a time and offers it as properties and signals that a view draws from.
 * present() swaps a step in and makes the view if there is none; presses, keys and closing end in
 * a button's action or the step's close action. Progress takes a slower road: setProgress() stores
 * the newest value in the step, while the pace decides whether it is drawn at once or when a
 * single-shot timer fires.
 */
#include "app/updates/UpdateWindowController.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tovrin::updates {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// A paragraph of the notes as a screen reader reads it and the keyboard walks it: its words
// without markup, and each of its links.
QVariantMap readableParagraph(const ReleaseNotesParagraph& paragraph)
{
    // The markup is parsed as a document to get its words and links. A fragment is a run of one
    // character format, so a link that turns bold half way gives two entries with the same url.
    QTextDocument document;
    document.setHtml(text(paragraph.styledText));
    QVariantList links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                links.append(QVariantMap{{"title", fragment.fragment().text()}, {"url", format.anchorHref()}});
        }
    return {{"bullet", paragraph.bullet},
            {"text", text(paragraph.styledText)},
            {"plainText", document.toPlainText()},
            {"links", links}};
}

}

UpdateWindowController::UpdateWindowController(ViewFactory makeView, OpenURL openURL)
    : makeView_(std::move(makeView)), openURL_(std::move(openURL))
{
    paceTimer_.setSingleShot(true);
    connect(&paceTimer_, &QTimer::timeout, this, &UpdateWindowController::showDueProgress);
}

UpdateWindowController::~UpdateWindowController()
{
    view_.reset();
}

void UpdateWindowController::present(UpdateWindowStep step)
{
    step_ = std::move(step);
    paceTimer_.stop();
    pace_.restart();
    // The new step's bar counts as the first value of the restarted pace. It is drawn whatever
    // offer() answers, since the line below sets the shown value directly.
    pace_.offer(step_.progress, ProgressPace::Clock::now());
    shownProgress_ = step_.progress;
    setButtonsEnabled(true);
    setNotesOpen(false);
    // A view left from an earlier step reads its bindings again here; a view made below reads the
    // new step from the start.
    emit contentChanged();
    emit progressChanged();
    if (!view_ && makeView_)
        view_ = makeView_(*this);
    // Before it shows, so that it maps where it stays.
    emit centreRequested();
    setShown(true);
    bringToFront();
}

void UpdateWindowController::setProgress(UpdateProgress progress)
{
    // A step keeps the bar it was presented with: progress can neither add one nor take it away.
    if (step_.progress.kind == UpdateProgress::Kind::none || progress.kind == UpdateProgress::Kind::none)
        return;
    step_.progress = progress;
    // A value that must wait starts the timer through showDueProgress(). A timer already running
    // is left alone, or a steady stream of values would keep putting the drawing off.
    if (pace_.offer(progress, ProgressPace::Clock::now()))
        showProgress(progress);
    else if (!paceTimer_.isActive())
        showDueProgress();
}

void UpdateWindowController::showDueProgress()
{
    const auto now = ProgressPace::Clock::now();
    if (const auto due = pace_.takeDue(now)) {
        showProgress(*due);
        return;
    }
    // Rounded up, so that the timer does not aim before the due time: 12.3 ms waits 13, not 12.
    // Should it still fire early, this method runs again and waits for the rest.
    if (const auto dueAt = pace_.dueAt())
        paceTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(*dueAt - now));
}

void UpdateWindowController::showProgress(UpdateProgress progress)
{
    // Whatever was waiting is older than or the same as the value drawn now, so its timer has no
    // more to do.
    paceTimer_.stop();
    if (std::exchange(shownProgress_, progress) != progress)
        emit progressChanged();
}

void UpdateWindowController::bringToFront()
{
    emit raiseRequested();
}

void UpdateWindowController::dismiss()
{
    step_.closeAction = nullptr;
    paceTimer_.stop();
    setShown(false);
}

void UpdateWindowController::press(int index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (!buttonsEnabled_ || index < 0 || std::size_t(index) >= step_.buttons.size())
        return;
    // The action may replace the step, so it runs from a copy, last.
    const UpdateWindowButton button = step_.buttons[std::size_t(index)];
    if (button.disablesAfterAction) {
        // Cleared before the action runs, so that an action which closes the window does not set
        // off a second answer. The buttons stay disabled until the next present().
        step_.closeAction = nullptr;
        setButtonsEnabled(false);
    }
    if (button.action)
        button.action();
}

void UpdateWindowController::pressReturn()
{
    pressButtonFor(UpdateWindowButton::Key::returnKey);
}

void UpdateWindowController::pressEscape()
{
    // While the buttons are disabled, Escape does not close the window either: without an Escape
    // button the other branch finds nothing to press.
    if (buttonFor(UpdateWindowButton::Key::escape) < 0 && buttonsEnabled_)
        requestClose();
    else
        pressButtonFor(UpdateWindowButton::Key::escape);
}

void UpdateWindowController::pressButtonFor(UpdateWindowButton::Key key)
{
    if (const int index = buttonFor(key); index >= 0)
        press(index);
}

int UpdateWindowController::buttonFor(UpdateWindowButton::Key key) const
{
    const auto& buttons = step_.buttons;
    const auto found = std::ranges::find(buttons, key, &UpdateWindowButton::key);
    return found == buttons.end() ? -1 : int(found - buttons.begin());
}

bool UpdateWindowController::requestClose()
{
    if (!step_.closable)
        return false;
    // Taken out before it runs, so a repeated close finds nothing to call. The window hides first;
    // an action that presents another step therefore leaves it shown.
    const auto action = std::exchange(step_.closeAction, nullptr);
    setShown(false);
    if (action)
        action();
    return true;
}

void UpdateWindowController::toggleNotes()
{
    if (step_.notes)
        setNotesOpen(!notesOpen_);
}

void UpdateWindowController::openLink(const QString& url)
{
    if (openURL_)
        openURL_(url.toStdString());
}

QString UpdateWindowController::title() const
{
    return text(step_.title);
}

QString UpdateWindowController::message() const
{
    return text(step_.message.value_or(""));
}

QVariantList UpdateWindowController::buttons() const
{
    QVariantList buttons;
    for (const auto& button : step_.buttons)
        buttons.append(QVariantMap{{"title", text(button.title)},
                                   {"isDefault", button.key == UpdateWindowButton::Key::returnKey}});
    return buttons;
}

QString UpdateWindowController::notesTitle() const
{
    return step_.notes ? text(step_.notesTitle.value_or("")) : QString();
}

QVariantList UpdateWindowController::notes() const
{
    QVariantList notes;
    for (const auto& paragraph : step_.notes.value_or(ReleaseNotes{}))
        notes.append(readableParagraph(paragraph));
    return notes;
}

QString UpdateWindowController::summary() const
{
    return step_.message ? title() + '\n' + message() : title();
}

int UpdateWindowController::focusedButton() const
{
    // buttonFor() gives -1 when no button has Return, and max() turns that into the first button,
    // 0.
    return step_.buttons.empty() ? -1 : std::max(0, buttonFor(UpdateWindowButton::Key::returnKey));
}

void UpdateWindowController::setShown(bool shown)
{
    // A step presented in a window already shown gives no shownChanged, which is why present()
    // also asks for the window to be raised.
    if (std::exchange(shown_, shown) != shown)
        emit shownChanged();
}

void UpdateWindowController::setButtonsEnabled(bool enabled)
{
    if (std::exchange(buttonsEnabled_, enabled) != enabled)
        emit buttonsEnabledChanged();
}

void UpdateWindowController::setNotesOpen(bool open)
{
    if (std::exchange(notesOpen_, open) != open)
        emit notesOpenChanged();
}

}
