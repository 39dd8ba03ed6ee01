#pragma once

#include "app/updates/ProgressPace.h"
#include "app/updates/UpdateWindowStep.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>

namespace tovrin::updates {

// The "Software Update" window: shows one step at a time, runs the step's buttons and its close
// action, each answer at most once. The view (QML) binds to the properties and calls the
// invokables; every rule is here.
class UpdateWindowController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY contentChanged)
    Q_PROPERTY(QString notesTitle READ notesTitle NOTIFY contentChanged)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY contentChanged)
    Q_PROPERTY(bool closable READ closable NOTIFY contentChanged)
    Q_PROPERTY(int fixedHeight READ fixedHeight NOTIFY contentChanged)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY progressChanged)
    Q_PROPERTY(bool progressIndeterminate READ progressIndeterminate NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(int focusedButton READ focusedButton NOTIFY contentChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY contentChanged)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY buttonsEnabledChanged)
    Q_PROPERTY(bool notesOpen READ notesOpen NOTIFY notesOpenChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    // Makes the view of a controller when it is first shown; a null factory shows nothing.
    using ViewFactory = std::function<std::unique_ptr<QObject>(UpdateWindowController&)>;
    using OpenURL = std::function<void(const std::string&)>;

    UpdateWindowController(ViewFactory makeView, OpenURL openURL);
    ~UpdateWindowController() override;

    // Replaces the shown step, dropping the previous close action unrun; the notes start
    // closed and every button enabled. Centres the window and brings it to the front.
    void present(UpdateWindowStep step);
    // Sets the bar of a step that has one; nothing otherwise.
    void setProgress(UpdateProgress progress);
    void bringToFront();
    // Drops the close action unrun and hides the window.
    void dismiss();

    // A press of the step's button `index`. One that disables after action clears the close
    // action and disables every button before it acts; while the buttons are disabled presses
    // do nothing.
    Q_INVOKABLE void press(int index);
    // Return where no control of its own takes it, and Escape: the step's button for that key.
    // Escape closes a closable step that has no button for it, as its close button does.
    Q_INVOKABLE void pressReturn();
    Q_INVOKABLE void pressEscape();
    // The window's close button: refused (false) unless the step is closable; else the close
    // action runs, once.
    Q_INVOKABLE bool requestClose();
    Q_INVOKABLE void toggleNotes();
    // A link of the notes; they hold only http and https links.
    Q_INVOKABLE void openLink(const QString& url);

    QString title() const;
    QString message() const;
    QVariantList buttons() const;
    QString notesTitle() const;
    // One entry per paragraph: its styled text, the same as plain text for a screen reader,
    // and its links (title, url), which the keyboard reaches one by one.
    QVariantList notes() const;
    // The button that has the focus when a step shows: the one Return presses, else the first;
    // -1 for a step without buttons.
    int focusedButton() const;
    // The step's title and message, which a screen reader reads with the control that takes the
    // focus as the step shows: the step's news, where the window itself stays the same.
    QString summary() const;
    bool closable() const { return step_.closable; }
    // 0: the height the content needs.
    int fixedHeight() const { return step_.height.value_or(0); }
    // The bar as it is drawn and read, which follows the step's at the pace of `ProgressPace`.
    bool progressShown() const { return shownProgress_.kind != UpdateProgress::Kind::none; }
    bool progressIndeterminate() const { return shownProgress_.kind == UpdateProgress::Kind::indeterminate; }
    double progressValue() const { return shownProgress_.value; }
    bool buttonsEnabled() const { return buttonsEnabled_; }
    bool notesOpen() const { return notesOpen_; }
    bool shown() const { return shown_; }

    const UpdateWindowStep& step() const { return step_; }
    // The view made for this window, if any.
    QObject* view() const { return view_.get(); }
    // Whether closing the window would run an action now.
    bool hasCloseAction() const { return bool(step_.closeAction); }

signals:
    void contentChanged();
    void progressChanged();
    void buttonsEnabledChanged();
    void notesOpenChanged();
    void shownChanged();
    // The view places its window at the centre of its screen, at the size of the step now shown.
    void centreRequested();
    // The view brings its window to the front and gives it the focus.
    void raiseRequested();

private:
    void pressButtonFor(UpdateWindowButton::Key key);
    // The index of the step's button for `key`; -1 when it has none.
    int buttonFor(UpdateWindowButton::Key key) const;
    void setShown(bool shown);
    void setButtonsEnabled(bool enabled);
    void setNotesOpen(bool open);
    void showProgress(UpdateProgress progress);
    void showDueProgress();

    ViewFactory makeView_;
    OpenURL openURL_;
    UpdateWindowStep step_;
    bool buttonsEnabled_ = true;
    bool notesOpen_ = false;
    bool shown_ = false;
    UpdateProgress shownProgress_;
    ProgressPace pace_;
    QTimer paceTimer_;
    // Last, so that it goes first: the view reads the controller until it is gone.
    std::unique_ptr<QObject> view_;
};

}
