/*
 * Runs New, Open, Save and the recent-file list over one document whose content is reloaded in
 * place. New and Open pass save_modified() first and then do their work in an unprompted step, so
 * the user is asked only once. Successful opens and saves meet in add_recent_file(), which also
 * writes the list to the profile. Menu commands arrive through has_command(), on_command() and
 * update_command_state(), where a recent file's id is ID_FILE_MRU_FILE1 plus its list index.
 */
#include "app/shell/document_cycle.h"

#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "app/view/document_base.h"
#include "app/view/view_base.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString file_filter = QStringLiteral("Drawmere Drawing (*.dmr);;All Files (*)");

// Keys count from 1 while the list counts from 0: index 0 is stored under File1.
QString recent_key(int index) {
    return QStringLiteral("Recent File List/File%1").arg(index + 1);
}

}  // namespace

QString save_prompt_text(const CDocumentBase& document) {
    const QString name =
        document.path_name().empty() ? document.title() : path_to_qstring(document.path_name());
    return QStringLiteral("Save changes to %1?").arg(name);
}

DocumentCycle::DocumentCycle(CDocumentBase& document, QSettings& profile)
    : document(document), profile(profile) {
    load_recent_files();
}

void DocumentCycle::notify_title() {
    if (title_changed) title_changed();
}

void DocumentCycle::initial_update() {
    // A copy, so that a view added or removed during OnInitialUpdate() cannot invalidate the loop.
    const std::vector<CViewBase*> views = document.views();
    for (CViewBase* view : views) view->OnInitialUpdate();
    notify_title();
}

bool DocumentCycle::initial_new_document() {
    // Cleared before the new content is made: even if that fails, save() finds no path and asks
    // for one.
    document.clear_path_name();
    if (!document.OnNewDocument()) return false;
    initial_update();
    return true;
}

bool DocumentCycle::new_document() {
    if (!save_modified()) return false;
    return initial_new_document();
}

bool DocumentCycle::open_document(const std::string& path) {
    if (!save_modified()) return false;
    return open_document_unprompted(path);
}

bool DocumentCycle::open_document_unprompted(const std::string& path) {
    // Read before the open, which may clear the flag. It is still set after No at the prompt,
    // since save_modified() leaves it alone.
    const bool was_modified = document.IsModified();
    if (!document.OnOpenDocument(path)) {
        // The document has shown why. Its content is gone (an open empties it
        // first), so it must not keep the old file's name: a later Save would
        // write the empty drawing over that file. It asks for a name instead.
        if (!document.IsModified()) document.SetModifiedFlag(was_modified);
        document.clear_path_name();
        document.UpdateAllViews();
        notify_title();
        return false;
    }
    document.SetPathName(path);
    add_recent_file(path);
    initial_update();
    return true;
}

bool DocumentCycle::open_with_dialog() {
    if (!save_modified()) return false;
    const auto chosen = dialogs().open_file_name(owner_widget, QStringLiteral("Open"), file_filter);
    if (!chosen) return false;
    return open_document_unprompted(*chosen);
}

bool DocumentCycle::save() {
    if (document.path_name().empty()) return save_as();
    return save_to(document.path_name());
}

bool DocumentCycle::save_as() {
    std::string suggested = document.path_name();
    if (suggested.empty()) suggested = path_from_qstring(document.title()) + ".dmr";
    // A name typed without an extension gets the drawing's inside the dialog,
    // before it asks about replacing a file of that name.
    const auto chosen = dialogs().save_file_name(owner_widget, QStringLiteral("Save As"),
                                                 file_filter, suggested, QStringLiteral("dmr"));
    if (!chosen) return false;
    return save_to(*chosen);
}

bool DocumentCycle::save_to(const std::string& path) {
    // On failure the file that was there stays: nothing here removes it.
    if (!document.OnSaveDocument(path)) {
        notify_title();
        return false;
    }
    // Only a successful write gives the document its path; after a failed Save As the next save()
    // still goes to the old one.
    document.SetPathName(path);
    add_recent_file(path);
    notify_title();
    return true;
}

bool DocumentCycle::save_modified() {
    if (!document.IsModified()) return true;
    const MessageResult answer = dialogs().message_box(
        owner_widget, QString::fromUtf8(application_caption), save_prompt_text(document),
        MessageIcon::question, MessageButtons::yes_no_cancel);
    switch (answer) {
        case MessageResult::yes:
            // The save's own result decides: an unnamed document goes through Save As, and
            // cancelling that dialog stops the caller too.
            return save();
        case MessageResult::no:
            return true;
        case MessageResult::ok:
        case MessageResult::cancel:
            break;
    }
    return false;
}

bool DocumentCycle::open_recent(int index) {
    if (index < 0 || index >= static_cast<int>(recent.size())) return false;
    if (!save_modified()) return false;
    // A copy, because a successful open reorders the vector through add_recent_file(), and a
    // reference into it could then name another entry.
    const std::string path = recent[static_cast<size_t>(index)];
    if (open_document_unprompted(path)) return true;
    // The list may have changed meanwhile; drop the entry by its path.
    const auto found = std::find(recent.begin(), recent.end(), path);
    if (found != recent.end()) remove_recent_file(static_cast<int>(found - recent.begin()));
    return false;
}

void DocumentCycle::add_recent_file(const std::string& path) {
    if (path.empty()) return;
    // Erasing before inserting moves a known path instead of repeating it: A, B, C, D with C
    // opened becomes C, A, B, D. With E opened the resize drops D, leaving E, A, B, C.
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    if (recent.size() > recent_file_count) recent.resize(recent_file_count);
    store_recent_files();
}

// The caller must pass a valid index, as open_recent() does with the position it found.
void DocumentCycle::remove_recent_file(int index) {
    recent.erase(recent.begin() + index);
    store_recent_files();
}

void DocumentCycle::load_recent_files() {
    recent.clear();
    for (int index = 0; index < recent_file_count; ++index) {
        const QVariant value = profile.value(recent_key(index));
        // Gaps close up: with only File1 and File3 stored, they become indexes 0 and 1. Of equal
        // paths the first is kept.
        if (!value.isValid()) continue;
        const std::string path = path_from_qstring(value.toString());
        if (!path.empty() && std::find(recent.begin(), recent.end(), path) == recent.end())
            recent.push_back(path);
    }
}

void DocumentCycle::store_recent_files() {
    // Unused slots are visited too, so that a list shortened to three removes the old File4 key
    // instead of loading it again later.
    for (int index = 0; index < recent_file_count; ++index) {
        if (index < static_cast<int>(recent.size()))
            profile.setValue(recent_key(index),
                             path_to_qstring(recent[static_cast<size_t>(index)]));
        else
            profile.remove(recent_key(index));
    }
    profile.sync();
}

bool DocumentCycle::has_command(int id) const {
    return id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS ||
           (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + recent_file_count);
}

void DocumentCycle::on_command(int id) {
    switch (id) {
        case ID_FILE_NEW:
            new_document();
            return;
        case ID_FILE_OPEN:
            open_with_dialog();
            return;
        case ID_FILE_SAVE:
            save();
            return;
        case ID_FILE_SAVE_AS:
            save_as();
            return;
        default:
            // Beyond the ids above, has_command() admits only the recent-file range, so the
            // difference is 0 to 3.
            open_recent(id - ID_FILE_MRU_FILE1);
            return;
    }
}

void DocumentCycle::update_command_state(int id, CommandState& state) {
    if (id < ID_FILE_MRU_FILE1 || id >= ID_FILE_MRU_FILE1 + recent_file_count) return;
    const int index = id - ID_FILE_MRU_FILE1;
    if (index >= static_cast<int>(recent.size())) {
        // An empty list shows one disabled "Recent File"; unused entries hide.
        state.enabled = false;
        state.visible = index == 0;
        state.text = QStringLiteral("Recent File");
        return;
    }
    // "&1 path": the number is the item's mnemonic; an ampersand in the path is doubled.
    QString shown = path_to_qstring(recent[static_cast<size_t>(index)]);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The path is substituted last, so a %1 inside it stays as it is. Index 0 with a&b.dmr gives
    // "&1 a&&b.dmr".
    state.text = QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}
