/*
 * Finds the application's active modal dialog and turns its widget tree into a DialogInfo and
 * JSON, then acts on it through posted keys and clicks, queued button presses, text changes and
 * captures. Widgets are named to callers by handles, and each action maps its handle back to a
 * widget and fails if that widget is gone. On the user-interface thread a description is built
 * afresh; other threads get the last one that publish stored under mutex_. Window show and hide
 * events queue a publish, and a timer repeats it while a dialog is up. Everything but
 * modal_present and describe_modal must run on the user-interface thread.
 */
#include "automation_host/modal_dialog_probe.h"

#include "automation/dialog_description.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using agentdrive::DialogControl;
using agentdrive::DialogHandle;
using agentdrive::DialogInfo;
using agentdrive::DialogRect;

// The dynamic property that holds a widget's handle.
constexpr const char* handle_property = "agentdrive_handle";
// Changes inside an open dialog, such as a new label text or a disabled button, show or hide no
// window, so only this timer brings them into the publication. Other threads can therefore see a
// state about this old.
constexpr int refresh_interval_ms = 100;
// Nodes the accessibility scan visits at most, so a dialog with a huge
// list cannot hold the user-interface thread.
constexpr int accessible_node_budget = 4000;

// The length is passed explicitly, so a null character inside the text does not cut the result
// short.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

DialogRect rect_of(const QPoint& origin, const QSize& size) {
    return DialogRect{origin.x(), origin.y(), size.width(), size.height()};
}

// The order of the tests matters, because the first match wins: check boxes and radio buttons are
// also QAbstractButtons, and a QTreeView is also a QAbstractItemView. With the general class
// first, a check box would be reported as "button" and a tree as "list". collect_controls compares
// against these strings, so a renamed kind must be changed there too.
const char* kind_of(QWidget* widget) {
    if (qobject_cast<QCheckBox*>(widget)) return "checkbox";
    if (qobject_cast<QRadioButton*>(widget)) return "radio";
    if (qobject_cast<QAbstractButton*>(widget)) return "button";
    if (qobject_cast<QGroupBox*>(widget)) return "group";
    if (qobject_cast<QLabel*>(widget)) return "static";
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) {
        return "edit";
    }
    if (qobject_cast<QComboBox*>(widget)) return "combo";
    if (qobject_cast<QTreeView*>(widget)) return "tree";
    if (qobject_cast<QAbstractItemView*>(widget)) return "list";
    return "other";
}

// Item views and unknown widgets give an empty string. For a combo box this is the shown text,
// which in an editable one may match no item; selected_item_text gives the item instead.
QString text_of(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) return edit->toPlainText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->toPlainText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    return {};
}

// Gives the chosen item of a combo box or list, and an empty string for trees, for other widgets
// and when nothing is chosen. With several items selected only the first index counts, and Qt does
// not sort selectedIndexes, so that need not be the topmost row.
QString selected_item_text(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : QString();
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (!view || qobject_cast<QTreeView*>(widget) || !view->selectionModel()) return {};
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : selected.first().data().toString();
}

// Returns 0 for unchecked, 1 for checked, 2 for partially checked and -1 for a widget that is
// neither a check box nor a radio button. A checkable push button therefore also gives -1.
int32_t checked_state_of(QWidget* widget) {
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        switch (check->checkState()) {
            case Qt::Unchecked:
                return 0;
            case Qt::PartiallyChecked:
                return 2;
            case Qt::Checked:
                return 1;
        }
    }
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) return radio->isChecked() ? 1 : 0;
    return -1;
}

// "control_id" when the widget carries one; else a standard button's role.
int32_t control_id_of(QWidget* dialog, QWidget* widget) {
    // The property wins over the button's role, also on widgets that are not buttons. A value that
    // does not convert to int is passed over, and the role decides as if the property were not
    // set.
    const QVariant property = widget->property("control_id");
    if (property.isValid()) {
        bool ok = false;
        const int id = property.toInt(&ok);
        if (ok) return id;
    }
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button) return 0;
    // QMessageBox knows its own standard buttons: its Yes button gives 6 here. A custom button has
    // the standard value 0, so the search goes on to the button boxes below.
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (const int standard = box->standardButton(button)) {
            return control_id_of_standard_button(standard);
        }
    }
    // Climbs from the button towards the dialog and stops at the nearest button box, whose answer
    // is final even when it is 0. The dialog itself is not tested, and a button outside any box
    // ends with 0.
    for (QWidget* parent = widget->parentWidget(); parent && parent != dialog;
         parent = parent->parentWidget()) {
        if (auto* box = qobject_cast<QDialogButtonBox*>(parent)) {
            return control_id_of_standard_button(box->standardButton(button));
        }
    }
    return 0;
}

// Check boxes and radio buttons have roles of their own and are not counted as buttons by the
// scan.
bool is_button_role(QAccessible::Role role) {
    return role == QAccessible::PushButton || role == QAccessible::ButtonMenu ||
           role == QAccessible::ButtonDropDown;
}

// Items of lists, tables and trees and a combo box's popup are neither
// texts nor buttons: the scan does not walk into them.
bool holds_items(QAccessible::Role role) {
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
           role == QAccessible::ComboBox || role == QAccessible::PageTabList;
}

// Keeps the order in which texts were first met. The search is linear, which the node budget of
// the scan keeps bounded.
void push_unique(std::vector<std::string>& list, std::string text) {
    for (const std::string& held : list) {
        if (held == text) return;
    }
    list.push_back(std::move(text));
}

// Walks the tree depth first and adds to both lists as it goes. The budget is passed by reference,
// so all levels of the recursion draw on the same count, and once it reaches 0 every open loop
// ends with what was found so far. Equal texts are kept once, but equal button names are kept each
// time, so two buttons named "Browse" give two entries.
void scan_accessible(QAccessibleInterface* node, std::vector<std::string>& texts,
                     std::vector<std::string>& buttons, int& budget) {
    const int count = node->childCount();
    for (int index = 0; index < count && budget > 0; ++index) {
        QAccessibleInterface* child = node->child(index);
        // Counted before the checks, so that null, invalid and invisible children also use up the
        // budget; otherwise a long run of them would be free.
        --budget;
        // An invisible node is skipped with its whole subtree, so names on a hidden page are not
        // reported.
        if (!child || !child->isValid() || child->state().invisible) continue;
        const QAccessible::Role role = child->role();
        const std::string name = utf8(child->text(QAccessible::Name));
        if (!name.empty() && role == QAccessible::StaticText) push_unique(texts, name);
        if (!name.empty() && is_button_role(role)) buttons.push_back(name);
        if (!holds_items(role)) scan_accessible(child, texts, buttons, budget);
    }
}

}  // namespace

// One switch serves both callers in control_id_of, because QMessageBox and QDialogButtonBox use
// the same values for their standard buttons. Roles without a case, such as Apply or Discard, give
// 0, which is also the id of a control that has none.
int32_t control_id_of_standard_button(int standard_button) {
    switch (standard_button) {
        case QDialogButtonBox::Ok:
        case QDialogButtonBox::Open:
        case QDialogButtonBox::Save:
            return 1;
        case QDialogButtonBox::Cancel:
            return 2;
        case QDialogButtonBox::Abort:
            return 3;
        case QDialogButtonBox::Retry:
            return 4;
        case QDialogButtonBox::Ignore:
            return 5;
        case QDialogButtonBox::Yes:
            return 6;
        case QDialogButtonBox::No:
            return 7;
        case QDialogButtonBox::Close:
            return 8;
        case QDialogButtonBox::Help:
            return 9;
        default:
            return 0;
    }
}

// The probe belongs to the thread that constructs it, and on_ui_thread compares against that
// thread. The first publish covers a dialog that was already open before the filter was installed,
// since its show event will not come again.
QtModalProbe::QtModalProbe() {
    QCoreApplication::instance()->installEventFilter(this);
    publish();
}

// The application object may already be destroyed when the probe goes, so the instance is tested
// before it is used.
QtModalProbe::~QtModalProbe() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool QtModalProbe::on_ui_thread() const {
    return QThread::currentThread() == thread();
}

// Gives a widget the same handle each time it is described, by storing the number on the widget
// itself. Numbers start at 1 and only grow, so 0 can stand for no dialog in published_handle_.
// Dead entries are swept only when a new handle is needed, which keeps the map from growing with
// every dialog shown.
DialogHandle QtModalProbe::handle_of(QWidget* widget) {
    const QVariant property = widget->property(handle_property);
    if (property.isValid()) return property.toULongLong();
    // Handles of widgets that are gone are forgotten, never given again.
    std::erase_if(widgets_, [](const auto& entry) { return entry.second.isNull(); });
    const DialogHandle handle = next_handle_++;
    widget->setProperty(handle_property, QVariant::fromValue<qulonglong>(handle));
    widgets_.emplace(handle, widget);
    return handle;
}

// A handle that was never given, one already swept and one whose widget was destroyed all give
// null, since the QPointer clears itself. Callers need only this one test.
QWidget* QtModalProbe::widget_of(DialogHandle handle) const {
    const auto found = widgets_.find(handle);
    return found == widgets_.end() ? nullptr : found->second.data();
}

// Appends the controls below parent in depth-first order, a container before its contents. The
// dialog stays the same through the recursion, because the rectangles and button ids are relative
// to it and not to the direct parent.
void QtModalProbe::collect_controls(QWidget* dialog, QWidget* parent, DialogInfo* out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Skips children that are not widgets, such as layouts, and child windows, which are
        // dialogs or popups of their own and not controls of this one.
        if (!widget || widget->isWindow()) continue;
        const QString name = widget->objectName();
        // A scroll area's viewport holds its content; its scroll bar
        // containers are parts of the area, not controls.
        if (name == QLatin1String("qt_scrollarea_viewport")) {
            collect_controls(dialog, widget, out);
            continue;
        }
        if (name.startsWith(QLatin1String("qt_scrollarea_"))) continue;

        DialogControl control;
        control.window = handle_of(widget);
        control.id = control_id_of(dialog, widget);
        control.class_name = widget->metaObject()->className();
        control.kind = kind_of(widget);
        if (control.kind != "list" && control.kind != "tree") control.text = utf8(text_of(widget));
        control.enabled = widget->isEnabled();
        // Hidden controls are listed too, with visible false; only their texts are kept out of the
        // dialog's texts below.
        control.visible = widget->isVisible();
        control.rect = rect_of(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        control.screen_rect = rect_of(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        control.checked = checked_state_of(widget);
        control.value = utf8(selected_item_text(widget));
        if (control.kind == "static" && control.visible && !control.text.empty()) {
            out->texts.push_back(control.text);
        }
        // The control is moved from here, so whatever reads it must stand above this line.
        out->controls.push_back(std::move(control));
        // A combo or spin box is one control: its edit and buttons are its own.
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) continue;
        collect_controls(dialog, widget, out);
    }
}

void QtModalProbe::describe_widget(QWidget* dialog, DialogInfo* out) {
    *out = DialogInfo();
    out->present = true;
    out->window = handle_of(dialog);
    out->title = utf8(dialog->windowTitle());
    out->class_name = dialog->metaObject()->className();
    out->width = dialog->width();
    out->height = dialog->height();
    out->screen_rect = rect_of(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    collect_controls(dialog, dialog, out);
}

// The output is cleared before the search, so after a false result present is not left over from
// an earlier call. A null out asks only whether there is a dialog, without walking its controls.
bool QtModalProbe::find_modal_dialog(DialogInfo* out) {
    if (out) *out = DialogInfo();
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) return false;
    if (out) describe_widget(dialog, out);
    return true;
}

// Works for any handle given out whose widget still exists, even if it is hidden or no longer the
// active modal dialog. Call is_live to learn whether it is still shown.
bool QtModalProbe::describe(DialogHandle window, DialogInfo* out) {
    QWidget* dialog = widget_of(window);
    if (!dialog || !out) return false;
    describe_widget(dialog, out);
    return true;
}

bool QtModalProbe::is_live(DialogHandle window) {
    QWidget* dialog = widget_of(window);
    return dialog && dialog->isVisible();
}

// Adds names that the widget walk may miss, such as those of custom-drawn parts that only the
// accessibility interface exposes. A false result leaves the description usable as it is;
// describe_modal and publish ignore it.
bool QtModalProbe::enrich(DialogInfo& dialog) {
    if (!dialog.present ||
        agentdrive::accessibility_scan_disabled(std::getenv("AGENTDRIVE_NO_UIA"))) {
        return false;
    }
    QWidget* widget = widget_of(dialog.window);
    if (!widget) return false;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget);
    if (!root) return false;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    int budget = accessible_node_budget;
    scan_accessible(root, texts, buttons, budget);
    return agentdrive::merge_accessible_names(dialog, texts, buttons);
}

// On another thread this tells whether the last publication held a dialog, without touching any
// widget.
bool QtModalProbe::modal_present() {
    if (on_ui_thread()) return find_modal_dialog(nullptr);
    std::lock_guard lock(mutex_);
    return published_.has_value();
}

// Off the user-interface thread the stored JSON is copied under the lock, so the caller's value
// does not change when a later publish replaces it.
std::optional<agentdrive::JsonValue> QtModalProbe::describe_modal() {
    if (!on_ui_thread()) {
        std::lock_guard lock(mutex_);
        return published_;
    }
    DialogInfo dialog;
    if (!find_modal_dialog(&dialog)) return std::nullopt;
    enrich(dialog);
    return agentdrive::dialog_to_json(dialog);
}

// Queues a press and a release and returns at once, so true means that the key was posted, not
// that the dialog reacted to it. Any key other than escape and tab is sent as Return.
bool QtModalProbe::post_key(const DialogInfo& dialog, agentdrive::DialogKey key) {
    QWidget* window = widget_of(dialog.window);
    if (!window) return false;
    // The key goes to the focused widget only if that lies inside this dialog; otherwise the
    // dialog receives it, so that a key meant for it does not land in another window.
    QWidget* target = window;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != window && window->isAncestorOf(focus)) target = focus;
    int code = Qt::Key_Return;
    QString text = QStringLiteral("\r");
    if (key == agentdrive::DialogKey::escape) {
        code = Qt::Key_Escape;
        text = QString(QChar(0x1B));
    } else if (key == agentdrive::DialogKey::tab) {
        code = Qt::Key_Tab;
        text = QStringLiteral("\t");
    }
    // The event queue takes ownership of posted events and deletes them, so they must be allocated
    // with new and not touched afterwards.
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, text));
    return true;
}

bool QtModalProbe::post_click(const DialogInfo& dialog, int64_t x, int64_t y) {
    QWidget* window = widget_of(dialog.window);
    constexpr int64_t low = std::numeric_limits<int>::min();
    constexpr int64_t high = std::numeric_limits<int>::max();
    // The range is checked before the casts, because a coordinate that does not fit an int would
    // otherwise turn into some other point.
    if (!window || x < low || x > high || y < low || y > high) return false;
    const QPoint point(static_cast<int>(x), static_cast<int>(y));
    // Qt does not route a posted mouse event to the child under it, so the target is looked up
    // here and the point is converted to its coordinates. With the child's corner at (80, 40), a
    // click at (100, 50) becomes (20, 10) in the child; with the dialog at (500, 300) on the
    // screen, the global point is (600, 350).
    QWidget* target = window->childAt(point);
    if (!target) target = window;
    const QPointF local = target->mapFrom(window, point);
    const QPointF global = window->mapToGlobal(point);
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton,
                                Qt::NoModifier));
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier));
    // The buttons argument is the state after the event, so it names the left button on the press
    // and none on the release.
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
    return true;
}

// Both the dialog and the button must still exist. True means that the click was queued; a
// disabled button ignores it when it arrives.
bool QtModalProbe::press_button(const DialogInfo& dialog, const DialogControl& control) {
    if (!widget_of(dialog.window)) return false;
    auto* button = qobject_cast<QAbstractButton*>(widget_of(control.window));
    if (!button) return false;
    // Queued: the dialog reacts after the command's reply exists, as to a
    // posted command message.
    return QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

// Sets the text at once, unlike the posted input above. A widget of any other kind, such as a
// label or a button, returns false and is left unchanged.
bool QtModalProbe::set_text(const DialogControl& control, std::string_view text) {
    QWidget* widget = widget_of(control.window);
    if (!widget) return false;
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(value);
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
        edit->setPlainText(value);
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(value);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable()) {
            combo->setEditText(value);
            return true;
        }
        // A list without an edit takes only one of its items, exactly.
        const int index = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) return false;
        combo->setCurrentIndex(index);
        return true;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        auto* line = spin->findChild<QLineEdit*>();
        if (!line) return false;
        line->setText(value);
        // A text the spin box does not accept leaves its value as it was: that
        // text was not set.
        const bool acceptable = spin->hasAcceptableInput();
        // Acceptability is read before this call, because interpretText replaces a rejected text
        // with one for the current value, and the test would then pass.
        spin->interpretText();
        return acceptable;
    }
    return false;
}

// Fills rgba with rows from top to bottom, without gaps, four bytes a pixel in the order red,
// green, blue, alpha. The outputs are written only on success, and width and height must not be
// null. They are the image's size, which on a scaled screen can be larger than the widget's.
bool QtModalProbe::capture(const DialogInfo& dialog, std::vector<uint8_t>* rgba, int32_t* width,
                           int32_t* height) {
    QWidget* window = widget_of(dialog.window);
    if (!window || !rgba || window->width() <= 0 || window->height() <= 0) return false;
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
    // For an image 300 wide and 200 high, a row takes 1200 bytes, the buffer 240000, and row 2
    // starts at byte 2400. Rows are copied one by one because a QImage may pad its own.
    const size_t row_bytes = static_cast<size_t>(image.width()) * 4;
    rgba->resize(row_bytes * static_cast<size_t>(image.height()));
    for (int row = 0; row < image.height(); ++row) {
        uint8_t* out = rgba->data() + row_bytes * static_cast<size_t>(row);
        std::memcpy(out, image.constScanLine(row), row_bytes);
        // The captured alpha is not used: every pixel is opaque.
        for (size_t at = 3; at < row_bytes; at += 4) out[at] = 255;
    }
    *width = image.width();
    *height = image.height();
    return true;
}

void QtModalProbe::publish() {
    // Cleared first, so that a window event arriving while the dialog is being described can queue
    // another publish.
    publish_queued_ = false;
    DialogInfo dialog;
    std::optional<agentdrive::JsonValue> description;
    if (find_modal_dialog(&dialog)) {
        enrich(dialog);
        description = agentdrive::dialog_to_json(dialog);
    }
    {
        // The slow description is finished before the lock is taken, so readers on other threads
        // wait only for two assignments. Handle and JSON change together, which the hide branch of
        // eventFilter relies on.
        std::lock_guard lock(mutex_);
        published_handle_ = dialog.window;
        published_ = std::move(description);
    }
    // An active timer is left alone, since starting it again would reset its interval.
    if (dialog.present && !refresh_.isActive()) refresh_.start(refresh_interval_ms, this);
    if (!dialog.present) refresh_.stop();
}

// Several windows shown or hidden in one go lead to a single publish, run once control is back in
// the event loop. The timer is bound to this object, so nothing runs after the probe is destroyed.
void QtModalProbe::queue_publish() {
    if (publish_queued_) return;
    publish_queued_ = true;
    QTimer::singleShot(0, this, [this] { publish(); });
}

// Sees the events of the whole application, so the cheap type test comes first. It returns false
// on every path, because true would keep the event from its receiver.
bool QtModalProbe::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    if (type == QEvent::Hide) {
        // The property is read directly instead of through handle_of, which would give a number to
        // every window that hides. A window never described has no property and cannot match.
        const QVariant handle = widget->property(handle_property);
        std::lock_guard lock(mutex_);
        // A dialog that went away is unpublished at once; what is modal
        // now is published from the event loop.
        if (handle.isValid() && handle.toULongLong() == published_handle_) {
            published_handle_ = 0;
            published_.reset();
        }
    }
    queue_publish();
    return false;
}

// Timers other than refresh_ are passed on to the base class.
void QtModalProbe::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refresh_.timerId()) {
        publish();
        return;
    }
    QObject::timerEvent(event);
}
