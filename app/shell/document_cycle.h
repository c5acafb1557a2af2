#pragma once

// The single-document cycle: New, Open, Save, Save As, the save prompt before
// the content is replaced or the window closes, and four recent files kept in
// the profile. The one document object is reused; each successful New and
// Open ends with the views' initial update. Opening the path that is open
// already reads it again from disk.

#include "app/view/command_target.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class CDocumentBase;
class QSettings;
class QWidget;

inline constexpr int recent_file_count = 4;

class DocumentCycle : public CommandTarget {
public:
    // `profile` (open at the program's group) and `document` outlive the cycle.
    DocumentCycle(CDocumentBase& document, QSettings& profile);

    // The owner of boxes and dialogs (the main frame), and what to call when
    // the title may have changed. Both may stay unset.
    void set_owner(QWidget* owner) { owner_widget = owner; }
    void set_title_listener(std::function<void()> listener) { title_changed = std::move(listener); }

    // After the save prompt, a new empty document; false when cancelled or failed.
    bool new_document();
    // The first document of the process: no prompt.
    bool initial_new_document();
    // After the save prompt, the file at the UTF-8 path; false when cancelled or failed.
    bool open_document(const std::string& path);
    // Asks for a file to open; false when cancelled or failed.
    bool open_with_dialog();
    // Save to the document's path, or through Save As when it has none.
    bool save();
    bool save_as();
    // The prompt "Save changes to ...?" when the document is modified: true to
    // go on (saved, or No), false to stop (Cancel, or the save failed).
    bool save_modified();
    // Opens recent file `index` (0 is the newest); a file that fails to open
    // leaves the list.
    bool open_recent(int index);

    const std::vector<std::string>& recent_files() const { return recent; }
    // Puts the path first in the list (once) and writes the list to the profile.
    void add_recent_file(const std::string& path);

    bool has_command(int id) const override;
    void on_command(int id) override;
    void update_command_state(int id, CommandState& state) override;

private:
    bool open_document_unprompted(const std::string& path);
    bool save_to(const std::string& path);
    void initial_update();
    void notify_title();
    void load_recent_files();
    void store_recent_files();
    void remove_recent_file(int index);

    CDocumentBase& document;
    QSettings& profile;
    QWidget* owner_widget = nullptr;
    std::function<void()> title_changed;
    std::vector<std::string> recent;
};

// The text of the save prompt for a document.
QString save_prompt_text(const CDocumentBase& document);
