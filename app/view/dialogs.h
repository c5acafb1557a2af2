#pragma once

// Message boxes and file dialogs go through one replaceable presenter, so that
// tests answer them without a user. The Qt presenter shows non-native dialogs
// (the automation's dialog probe can see their controls). Paths are UTF-8
// byte strings; QString appears only at the dialog's edge.

#include <QColor>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QWidget;

enum class MessageIcon { none, information, warning, error, question };
enum class MessageButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class MessageResult { ok, cancel, yes, no };

// The caption of the program's own message boxes.
inline constexpr const char* application_caption = "Drawmere";

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    // Modal; closing the box without a button counts as Cancel (or OK or No
    // when the box has no Cancel button).
    virtual MessageResult message_box(QWidget* owner, const QString& caption, const QString& text,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> open_file_name(QWidget* owner, const QString& title,
                                                      const QString& filter) = 0;
    // A name typed without an extension gets `default_suffix` (no dot) inside
    // the dialog, before it asks whether to replace an existing file: the
    // question is about the file that will be written. A name with an
    // extension keeps it.
    virtual std::optional<std::string> save_file_name(QWidget* owner, const QString& title,
                                                      const QString& filter,
                                                      const std::string& suggested,
                                                      const QString& default_suffix) = 0;
    virtual std::optional<QColor> color(QWidget* owner, const QColor& initial) = 0;
};

// The presenter in use: the one installed, else the Qt presenter.
DialogPresenter& dialogs();
// Installs a presenter (not owned); null returns to the Qt presenter.
void set_dialog_presenter(DialogPresenter* presenter);

// The program's main window (null: none yet, or no more). Every message box
// of the Qt presenter takes it as its parent, whichever part of the program
// (a pane that may float, the palette) asks, and so opens centred on it.
void set_dialog_main_window(QWidget* main_window);

// How the Qt presenter gives its file dialogs their sizes at the program's
// scale; the application installs the interface scale's. Without it they keep
// the sizes Qt gives them. (Message boxes, Qt's own among them, are fitted by
// the application's style.)
struct DialogScaling {
    // The least size of a file dialog that Qt has just made, given a way to
    // make one more like it (which stays the caller's); an invalid size for
    // none.
    QSize (*least_size)(const QDialog& dialog,
                        const std::function<const QDialog*()>& make_like) = nullptr;
};
void set_dialog_scaling(const DialogScaling& scaling);

// Non-native Qt dialogs.
class QtDialogPresenter : public DialogPresenter {
public:
    MessageResult message_box(QWidget* owner, const QString& caption, const QString& text,
                              MessageIcon icon, MessageButtons buttons) override;
    std::optional<std::string> open_file_name(QWidget* owner, const QString& title,
                                              const QString& filter) override;
    std::optional<std::string> save_file_name(QWidget* owner, const QString& title,
                                              const QString& filter, const std::string& suggested,
                                              const QString& default_suffix) override;
    std::optional<QColor> color(QWidget* owner, const QColor& initial) override;
};

// Conversions at the dialog edge, through the file-name encoding (UTF-8 here).
QString path_to_qstring(const std::string& path);
std::string path_from_qstring(const QString& path);
