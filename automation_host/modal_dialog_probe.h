#pragma once

// The editor's modal-dialog probe. Qt widgets may be touched only on the
// user-interface thread, so the probe keeps a tracker there: an application
// event filter sees windows shown and hidden and, while a modal dialog is up,
// a 100 ms timer describes it again; each description (with the names the
// accessibility interfaces read) is published under a mutex. Other threads
// read only that publication; calls on the user-interface thread look at the
// widgets afresh.
//
// The dialog is QApplication::activeModalWidget(): the topmost modal widget,
// so a box over another dialog wins. Handles are serials kept in a dynamic
// property of each widget described, never given twice, and mapped back
// through guarded pointers. Rectangles, clicks and captures share one
// origin: the dialog widget's top-left corner (grab() draws no frame).

#include "automation/modal_probe.h"

#include <QBasicTimer>
#include <QObject>
#include <QPointer>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The Windows control id of a dialog button's standard role (Ok, Open and
// Save 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7, Close 8,
// Help 9), 0 for any other role. `standard_button` is a
// QDialogButtonBox::StandardButton value.
int32_t control_id_of_standard_button(int standard_button);

class QtModalProbe : public QObject, public agentdrive::IModalProbe {
public:
    // On the user-interface thread, with the QApplication running.
    QtModalProbe();
    ~QtModalProbe() override;

    bool modal_present() override;
    std::optional<agentdrive::JsonValue> describe_modal() override;
    bool find_modal_dialog(agentdrive::DialogInfo* out) override;
    bool describe(agentdrive::DialogHandle window, agentdrive::DialogInfo* out) override;
    bool enrich(agentdrive::DialogInfo& dialog) override;
    bool is_live(agentdrive::DialogHandle window) override;
    bool post_key(const agentdrive::DialogInfo& dialog, agentdrive::DialogKey key) override;
    bool post_click(const agentdrive::DialogInfo& dialog, int64_t x, int64_t y) override;
    bool press_button(const agentdrive::DialogInfo& dialog,
                      const agentdrive::DialogControl& control) override;
    bool set_text(const agentdrive::DialogControl& control, std::string_view text) override;
    bool capture(const agentdrive::DialogInfo& dialog, std::vector<uint8_t>* rgba, int32_t* width,
                 int32_t* height) override;

    // Describes the modal dialog now and publishes it (user-interface thread).
    void publish();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool on_ui_thread() const;
    agentdrive::DialogHandle handle_of(QWidget* widget);
    QWidget* widget_of(agentdrive::DialogHandle handle) const;
    void describe_widget(QWidget* dialog, agentdrive::DialogInfo* out);
    void collect_controls(QWidget* dialog, QWidget* parent, agentdrive::DialogInfo* out);
    void queue_publish();

    // User-interface thread only.
    std::map<agentdrive::DialogHandle, QPointer<QWidget>> widgets_;
    agentdrive::DialogHandle next_handle_ = 1;
    QBasicTimer refresh_;
    bool publish_queued_ = false;

    // The publication, read by other threads.
    std::mutex mutex_;
    agentdrive::DialogHandle published_handle_ = 0;
    std::optional<agentdrive::JsonValue> published_;
};
