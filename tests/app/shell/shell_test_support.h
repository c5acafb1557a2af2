/*
 * Each fake keeps its settings and its records in public fields, so a test sets results
 * beforehand, drives the shell, then reads what was stored. The document and view override the
 * hooks of their base classes and log the calls. The presenter takes dialog calls by registering
 * itself for its own lifetime, and serves queued answers front first. Paints are counted through
 * an application-wide event filter, which the settling loop uses to tell when the windows have
 * gone quiet.
 */
#pragma once

// Stand-ins for the shell's tests: a document whose open and save results the
// test decides, a view that records what reaches it, a dialog presenter
// that answers from a script and records every box, and a count of paints.

#include "app/view/dialogs.h"
#include "app/view/document_base.h"
#include "app/view/view_base.h"

#include <QApplication>
#include <QKeyEvent>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FakeDocument : public CDocumentBase {
public:
    bool IsModified() override { return content_changed || modified_flag; }
    // Clearing must also drop content_changed, since IsModified() returns true while either flag
    // is set. Setting the flag leaves content_changed alone.
    void SetModifiedFlag(bool modified) override {
        CDocumentBase::SetModifiedFlag(modified);
        if (!modified) content_changed = false;
    }
    void DeleteContents() override {
        ++deletes;
        content_changed = false;
    }
    bool OnNewDocument() override {
        ++news;
        return CDocumentBase::OnNewDocument();
    }
    // The contents are dropped and the path recorded before the result is looked up, so an open
    // scripted to fail still raises deletes and clears content_changed. A path with no entry in
    // open_results opens successfully.
    bool OnOpenDocument(const std::string& path) override {
        DeleteContents();
        opened.push_back(path);
        const auto found = open_results.find(path);
        return found == open_results.end() ? true : found->second;
    }
    bool OnSaveDocument(const std::string& path) override {
        saved.push_back(path);
        // The attempt is already in saved at this point, but both flags keep their values, so a
        // document that was modified stays modified after a failed save.
        if (!save_succeeds) return false;
        content_changed = false;
        modified_flag = false;
        return true;
    }

    // The drawing changed since the last save or open.
    bool content_changed = false;
    bool save_succeeds = true;
    std::map<std::string, bool> open_results;
    int deletes = 0;
    int news = 0;
    std::vector<std::string> opened;
    std::vector<std::string> saved;
};

class RecordingView : public CViewBase {
public:
    void OnInitialUpdate() override { ++initial_updates; }
    bool handle_key_message(QKeyEvent& event, int virtual_key) override {
        // A key event of any type other than KeyPress is stored with down false.
        keys.push_back({virtual_key, event.type() == QEvent::KeyPress, event.isAutoRepeat()});
        return takes_keys;
    }
    void tool_changed(bool final) override { tool_changes.push_back(final); }

    struct Key {
        int virtual_key;
        bool down;
        bool auto_repeat;
    };
    int initial_updates = 0;
    bool takes_keys = true;
    std::vector<Key> keys;
    std::vector<bool> tool_changes;
};

// Counts the paint events every widget of the program receives.
class PaintCounter : public QObject {
public:
    // The QApplication must exist before a counter is built and must outlive it, because both
    // constructor and destructor go through instance().
    PaintCounter() { QApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }
    int of(const QObject* widget) const {
        const auto found = paints.find(widget);
        return found == paints.end() ? 0 : found->second;
    }
    int total() const {
        int sum = 0;
        for (const auto& [widget, count] : paints) sum += count;
        return sum;
    }
    // Keys serve only as addresses to compare and are not dereferenced, so an entry may outlast
    // its widget.
    std::map<const QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        // Returning false lets the event go on to its widget; true would swallow it and nothing
        // would be painted.
        return false;
    }
};

// Runs the event loop until a pass paints nothing: a new window's first
// paints and layouts are done.
inline void settle_paints() {
    PaintCounter counter;
    for (int pass = 0; pass < 50; ++pass) {
        const int before = counter.total();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
        // Passes 0 to 2 never end the loop, so at least four run even if nothing paints. If the
        // last paint comes in pass 4, pass 5 leaves the total unchanged and stops. A window that
        // keeps repainting is given up on after 50 passes.
        if (pass > 2 && counter.total() == before) break;
    }
}

class ScriptedPresenter : public DialogPresenter {
public:
    ScriptedPresenter() { set_dialog_presenter(this); }
    // This resets to null and not to an earlier presenter, so two of these should not overlap in
    // lifetime.
    ~ScriptedPresenter() override { set_dialog_presenter(nullptr); }

    struct Box {
        QString caption;
        QString text;
        MessageIcon icon;
        MessageButtons buttons;
        bool owner_visible;
    };

    MessageResult message_box(QWidget* owner, const QString& caption, const QString& text,
                              MessageIcon icon, MessageButtons buttons) override {
        // Visibility is read now because the owner may be hidden or gone when the test looks; a
        // null owner counts as not visible.
        boxes.push_back({caption, text, icon, buttons, owner && owner->isVisible()});
        // With no answer queued the result is ok whichever buttons were asked for, so a test that
        // needs another choice must queue it.
        if (answers.empty()) return MessageResult::ok;
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> open_file_name(QWidget*, const QString&, const QString&) override {
        ++open_dialogs;
        // An empty queue acts as a cancelled dialog. Queuing nullopt does the same between two
        // real answers.
        if (open_answers.empty()) return std::nullopt;
        auto answer = open_answers.front();
        open_answers.pop_front();
        return answer;
    }
    std::optional<std::string> save_file_name(QWidget*, const QString&, const QString&,
                                              const std::string& suggested,
                                              const QString& default_suffix) override {
        // The suggestion and suffix are stored before the answer is chosen, so cancelled dialogs
        // are recorded too, at matching indexes in both vectors.
        save_suggestions.push_back(suggested);
        save_suffixes.push_back(default_suffix);
        if (save_answers.empty()) return std::nullopt;
        auto answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }

    std::deque<MessageResult> answers;
    std::deque<std::optional<std::string>> open_answers;
    std::deque<std::optional<std::string>> save_answers;
    std::vector<Box> boxes;
    std::vector<std::string> save_suggestions;
    // The extension each save dialog was to give a name typed without one.
    std::vector<QString> save_suffixes;
    int open_dialogs = 0;
};
