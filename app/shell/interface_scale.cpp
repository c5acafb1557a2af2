#include "app/shell/interface_scale.h"

#include "app/view/dpi_provider.h"
#include "app/view/window_placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScreen>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The ratio that the application's fonts and the style's metrics carry now.
double current_ratio = 1.0;
// While a window is measured at 100 %: the ratio the style's metrics carry
// instead of `current_ratio`.
std::optional<double> measuring_ratio;

double metric_ratio() {
    return measuring_ratio ? *measuring_ratio : current_ratio;
}

// The classes that Qt's platform themes may give fonts of their own.
constexpr const char* themed_classes[] = {
    "QMenu",      "QMenuBar",    "QMenuItem",        "QMessageBox",    "QLabel",
    "QTipLabel",  "QStatusBar",  "QTabButton",       "QToolButton",    "QAbstractItemView",
    "QListView",  "QHeaderView", "QListBox",         "QComboMenuItem", "QComboLineEditFont",
    "QSmallFont", "QMiniFont",   "QDockWidgetTitle",
};

struct DesktopFonts {
    QFont default_font;
    // The themed classes' fonts, for the classes that have one.
    std::vector<std::pair<const char*, QFont>> class_fonts;
};

// The fonts as the desktop gave them, kept while the application's fonts are
// scaled from them; at ratio 1 the application's fonts are the desktop's.
std::optional<DesktopFonts> desktop_fonts;

void keep_desktop_fonts() {
    if (desktop_fonts) return;
    DesktopFonts fonts;
    fonts.default_font = QApplication::font();
    for (const char* name : themed_classes) {
        // A class without a font of its own answers with the default font itself.
        const QFont font = QApplication::font(name);
        if (!font.isCopyOf(fonts.default_font)) fonts.class_fonts.emplace_back(name, font);
    }
    desktop_fonts = std::move(fonts);
}

QFont scaled_font(QFont font, double ratio) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * ratio);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * ratio))));
    }
    return font;
}

// The application's fonts: the desktop's times `ratio`. Qt tells every widget
// at once.
void set_application_fonts(double ratio) {
    QApplication::setFont(scaled_font(desktop_fonts->default_font, ratio));
    for (const auto& [name, font] : desktop_fonts->class_fonts)
        QApplication::setFont(scaled_font(font, ratio), name);
}

// The application's fonts at the ratio they keep from now on. At ratio 1 they
// are the desktop's own again and the kept copy goes: a font changed after
// that (the desktop's menu font made larger) is the one read as the
// desktop's and scaled at the next change of scale, not the one it replaced.
void settle_application_fonts(double ratio) {
    set_application_fonts(ratio);
    if (std::fabs(ratio - 1.0) < 1e-9) desktop_fonts.reset();
}

// A device that tells nothing but a DPI: font metrics made for it carry that
// DPI, which is the DPI Fusion draws its arrows and grooves at.
class DpiDevice final : public QPaintDevice {
public:
    explicit DpiDevice(int dpi) : dpi(dpi) {}
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return dpi;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    int dpi;
};

// The DPI Qt lays out every screen by, when they share one (Xft.dpi and
// QT_FONT_DPI hold for every screen); found again when screens come or go.
std::optional<double> common_layout_dpi() {
    static std::optional<std::optional<double>> known;
    if (!known) {
        std::optional<double> common;
        bool shared = true;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const double dpi = screen->logicalDotsPerInchY();
            if (common && *common != dpi) shared = false;
            common = dpi;
        }
        known = shared ? common : std::nullopt;
        static bool watching = false;
        if (!watching && QGuiApplication::instance()) {
            watching = true;
            const auto forget = [] { known.reset(); };
            QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, forget);
            QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, forget);
        }
    }
    return *known;
}

// The DPI Qt lays the widget out by (the primary screen's for none).
double qt_layout_dpi(const QWidget* widget) {
    if (const std::optional<double> common = common_layout_dpi(); common && *common >= 1)
        return *common;
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi >= 1 ? dpi : 96.0;
}

// Font metrics of the widget's font with the DPI of the program's scale (of
// 100 % while a dialog is measured) and the same text sizes; none when the
// option carries that DPI already.
std::optional<QFontMetrics> metrics_at_program_dpi(const QStyleOption* option,
                                                   const QWidget* widget, QFont font) {
    const double ratio = metric_ratio();
    if (!option || ratio == 1.0) return std::nullopt;
    const double qt_dpi = qt_layout_dpi(widget);
    const int dpi = static_cast<int>(std::lround(qt_dpi * ratio));
    if (std::lround(option->fontMetrics.fontDpi()) == dpi) return std::nullopt;
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * qt_dpi / dpi);
    const DpiDevice device(dpi);
    return QFontMetrics(font, &device);
}

// Calls `use` with a copy of the option of type `Option` whose font metrics
// carry the program's DPI; false when the option is not of that type or the
// DPIs agree.
template <typename Option, typename Use>
bool with_program_dpi(const QStyleOption* option, const QWidget* widget, Use&& use) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed) return false;
    // The font the metrics are of: a menu item's own, else the widget's.
    QFont font = widget ? widget->font() : QApplication::font();
    if constexpr (std::is_same_v<Option, QStyleOptionMenuItem>) font = typed->font;
    std::optional<QFontMetrics> metrics = metrics_at_program_dpi(option, widget, font);
    if (!metrics) return false;
    Option copy(*typed);
    copy.fontMetrics = *metrics;
    use(&copy);
    return true;
}

// Complex controls whose arrows or grooves Fusion sizes by the font's DPI,
// with no text measured, and the option type each comes with.
template <typename Use>
bool complex_control_at_program_dpi(QStyle::ComplexControl control,
                                    const QStyleOptionComplex* option, const QWidget* widget,
                                    Use&& use) {
    switch (control) {
        case QStyle::CC_ComboBox:
            return with_program_dpi<QStyleOptionComboBox>(option, widget, use);
        case QStyle::CC_SpinBox:
            return with_program_dpi<QStyleOptionSpinBox>(option, widget, use);
        case QStyle::CC_Slider:
        case QStyle::CC_ScrollBar:
            return with_program_dpi<QStyleOptionSlider>(option, widget, use);
        default:
            return false;
    }
}

// Whether the style gives `metric` in pixels that grow with the DPI of the
// font it is given (most of Fusion's do), rather than in a fixed number of
// pixels, found once by asking at two DPIs.
bool metric_grows_with_dpi(const QStyle& style, QStyle::PixelMetric metric) {
    // By metric: 0 not known yet, 1 grows, -1 fixed; Qt's own metrics are
    // small numbers, a style's own ones are kept apart.
    static std::array<signed char, 256> known_small{};
    static std::map<int, bool> known_large;
    const auto index = static_cast<unsigned int>(metric);
    const bool small = index < known_small.size();
    if (small && known_small[index] != 0) return known_small[index] > 0;
    if (!small) {
        const auto found = known_large.find(metric);
        if (found != known_large.end()) return found->second;
    }
    const auto remember = [&](bool grows) {
        if (small) {
            known_small[index] = grows ? 1 : -1;
        } else {
            known_large[metric] = grows;
        }
    };
    // Asked again while it is being found: counted as growing until then.
    remember(true);
    const auto at = [&](int dpi) {
        const DpiDevice device(dpi);
        QStyleOption probe;
        probe.fontMetrics = QFontMetrics(QApplication::font(), &device);
        return style.pixelMetric(metric, &probe, nullptr);
    };
    const bool grows = at(96) != at(192);
    remember(grows);
    return grows;
}

// Fusion's metrics that it takes from the DPI alone, whatever the option
// asked with: check boxes' and radio buttons' indicators, scroll bars and
// sliders.
bool is_sized_by_dpi_alone(QStyle::PixelMetric metric) {
    switch (metric) {
        case QStyle::PM_IndicatorWidth:
        case QStyle::PM_IndicatorHeight:
        case QStyle::PM_ExclusiveIndicatorWidth:
        case QStyle::PM_ExclusiveIndicatorHeight:
        case QStyle::PM_ScrollBarExtent:
        case QStyle::PM_ScrollBarSliderMin:
        case QStyle::PM_SliderThickness:
        case QStyle::PM_SliderControlThickness:
        case QStyle::PM_SliderLength:
            return true;
        default:
            return false;
    }
}

// A message box with the same icon, texts and buttons as `box`.
std::unique_ptr<QMessageBox> message_box_like(const QMessageBox& box) {
    auto like = std::make_unique<QMessageBox>(box.icon(), box.windowTitle(), box.text(),
                                              box.standardButtons());
    like->setTextFormat(box.textFormat());
    like->setInformativeText(box.informativeText());
    like->setDetailedText(box.detailedText());
    for (QAbstractButton* button : box.buttons()) {
        if (box.standardButton(button) == QMessageBox::NoButton)
            like->addButton(button->text(), box.buttonRole(button));
    }
    return like;
}

// Standard icons that Fusion has at sizes in pixels that do not follow the DPI.
bool is_icon_of_fixed_size(QStyle::StandardPixmap icon) {
    switch (icon) {
        case QStyle::SP_TitleBarMenuButton:
        case QStyle::SP_TitleBarMinButton:
        case QStyle::SP_TitleBarMaxButton:
        case QStyle::SP_TitleBarCloseButton:
        case QStyle::SP_TitleBarNormalButton:
        case QStyle::SP_TitleBarShadeButton:
        case QStyle::SP_TitleBarUnshadeButton:
        case QStyle::SP_TitleBarContextHelpButton:
        case QStyle::SP_DockWidgetCloseButton:
        case QStyle::SP_MessageBoxInformation:
        case QStyle::SP_MessageBoxWarning:
        case QStyle::SP_MessageBoxCritical:
        case QStyle::SP_MessageBoxQuestion:
        // The file dialogs' places and files: a Qt program at a scale of 2
        // draws them twice the size.
        case QStyle::SP_ComputerIcon:
        case QStyle::SP_DesktopIcon:
        case QStyle::SP_TrashIcon:
        case QStyle::SP_DriveFDIcon:
        case QStyle::SP_DriveHDIcon:
        case QStyle::SP_DriveCDIcon:
        case QStyle::SP_DriveDVDIcon:
        case QStyle::SP_DriveNetIcon:
        case QStyle::SP_DirHomeIcon:
        case QStyle::SP_DirIcon:
        case QStyle::SP_DirOpenIcon:
        case QStyle::SP_DirClosedIcon:
        case QStyle::SP_DirLinkIcon:
        case QStyle::SP_DirLinkOpenIcon:
        case QStyle::SP_FileIcon:
        case QStyle::SP_FileLinkIcon:
            return true;
        default:
            return false;
    }
}

// The icon with each of its sizes times `scale`: from a larger picture of it
// where it has one, else its own picture enlarged.
QIcon icon_scaled(const QIcon& icon, double scale) {
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) return icon;  // drawn at any size already
    QIcon scaled;
    for (const QSize& size : sizes) {
        const QSize wanted(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                           std::max(1, static_cast<int>(std::lround(size.height() * scale))));
        QPixmap picture = icon.pixmap(wanted);
        if (picture.size() != wanted)
            picture = picture.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.addPixmap(picture);
    }
    return scaled;
}

}  // namespace

InterfaceScaleStyle::InterfaceScaleStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

int InterfaceScaleStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    const double ratio = metric_ratio();
    if (ratio == 1.0 && common_layout_dpi() == 96.0 &&
        (!option || option->fontMetrics.fontDpi() == 96.0))
        return value;
    // The DPI the value is for, as Fusion sees it, and the DPI of the
    // program's scale (of 100 % while a dialog is measured).
    const double qt_dpi = qt_layout_dpi(widget);
    const double given_dpi =
        option && option->fontMetrics.fontDpi() >= 1 ? option->fontMetrics.fontDpi() : qt_dpi;
    const double wanted_dpi = qt_dpi * ratio;
    if (given_dpi == wanted_dpi && wanted_dpi == 96.0) return value;
    // A metric that grows with the DPI is scaled from the DPI it was given
    // for, one of fixed pixels from 96 DPI, as a Qt program at the scale has it.
    const bool grows = metric_grows_with_dpi(*baseStyle(), metric);
    const double from_dpi = grows ? given_dpi : 96.0;
    if (from_dpi == wanted_dpi) return value;
    // Far below 96 DPI (an Xft.dpi of 10 or less) Fusion's indicators and
    // bars have lost most of their pixels, or all, to rounding: their size is
    // taken at 96 DPI and scaled from there.
    if (from_dpi < 96.0 && is_sized_by_dpi_alone(metric)) {
        const DpiDevice device(96);
        QStyleOption probe;
        probe.fontMetrics = QFontMetrics(QApplication::font(), &device);
        if (option) {
            probe.direction = option->direction;
            probe.state = option->state;
        }
        const int at_96 = QProxyStyle::pixelMetric(metric, &probe, widget);
        return static_cast<int>(std::lround(at_96 * wanted_dpi / 96.0));
    }
    // Fusion cuts its metrics down to whole pixels at the DPI it is given: at
    // a higher DPI than the one wanted, the next whole number up from the
    // value scaled down is the value at the DPI wanted (11 pixels at 96 DPI
    // are 13 at 120, and 13 scaled to 96 DPI is 10.4), so that a dialog
    // measured at 100 % is not a pixel or two smaller than at 96 DPI.
    const double scaled = value * wanted_dpi / from_dpi;
    if (grows && from_dpi > wanted_dpi) return static_cast<int>(std::ceil(scaled - 1e-9));
    return static_cast<int>(std::lround(scaled));
}

void InterfaceScaleStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                        QPainter* painter, const QWidget* widget) const {
    const bool arrow = element == PE_IndicatorArrowUp || element == PE_IndicatorArrowDown ||
                       element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight;
    const auto draw = [&](const QStyleOption* copy) {
        QProxyStyle::drawPrimitive(element, copy, painter, widget);
    };
    // Arrows come from menus too: Fusion reads nothing but the common part
    // of the option for an arrow.
    if ((arrow || element == PE_IndicatorMenuCheckMark) &&
        with_program_dpi<QStyleOptionMenuItem>(option, widget, draw))
        return;
    if (element == PE_IndicatorHeaderArrow &&
        with_program_dpi<QStyleOptionHeader>(option, widget, draw))
        return;
    if (arrow && with_program_dpi<QStyleOption>(option, widget, draw)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void InterfaceScaleStyle::drawControl(ControlElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    // A pane takes its title's font once, when it is made; the title is drawn
    // with the font that the application has for it now.
    const auto* dock = qobject_cast<const QDockWidget*>(widget);
    if (element == CE_DockWidgetTitle && dock && painter &&
        dock->font() == QApplication::font("QDockWidget")) {
        const QFont title = QApplication::font("QDockWidgetTitle");
        if (painter->font() != title) {
            if (const auto* typed = qstyleoption_cast<const QStyleOptionDockWidget*>(option)) {
                QStyleOptionDockWidget copy(*typed);
                copy.fontMetrics = QFontMetrics(title);
                painter->save();
                painter->setFont(title);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                painter->restore();
                return;
            }
        }
    }
    if (element == CE_MenuItem &&
        with_program_dpi<QStyleOptionMenuItem>(option, widget, [&](const QStyleOption* copy) {
            QProxyStyle::drawControl(element, copy, painter, widget);
        }))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize InterfaceScaleStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                            const QSize& size, const QWidget* widget) const {
    QSize result;
    if (type == CT_MenuItem &&
        with_program_dpi<QStyleOptionMenuItem>(option, widget, [&](const QStyleOption* copy) {
            result = QProxyStyle::sizeFromContents(type, copy, size, widget);
        }))
        return result;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void InterfaceScaleStyle::drawComplexControl(ComplexControl control,
                                             const QStyleOptionComplex* option, QPainter* painter,
                                             const QWidget* widget) const {
    if (complex_control_at_program_dpi(control, option, widget, [&](const auto* copy) {
            QProxyStyle::drawComplexControl(control, copy, painter, widget);
        }))
        return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect InterfaceScaleStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                          SubControl part, const QWidget* widget) const {
    QRect rect;
    if (complex_control_at_program_dpi(control, option, widget, [&](const auto* copy) {
            rect = QProxyStyle::subControlRect(control, copy, part, widget);
        }))
        return rect;
    return QProxyStyle::subControlRect(control, option, part, widget);
}

QIcon InterfaceScaleStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                        const QWidget* widget) const {
    const QIcon standard = QProxyStyle::standardIcon(icon, option, widget);
    if (!is_icon_of_fixed_size(icon) || standard.isNull() || measuring_ratio) return standard;
    const double scale = get_window_dpi(window_handle(widget)) / 96.0;
    if (scale == 1.0) return standard;
    return icon_scaled(standard, scale);
}

void InterfaceScaleStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QDialog*>(widget)) widget->installEventFilter(this);
}

void InterfaceScaleStyle::unpolish(QWidget* widget) {
    if (qobject_cast<QDialog*>(widget)) widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool InterfaceScaleStyle::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    auto* box = type == QEvent::Show || type == QEvent::LayoutRequest
                    ? qobject_cast<QMessageBox*>(watched)
                    : nullptr;
    const bool at_scale_1 = box && get_window_dpi(window_handle(box)) == 96;
    // A dialog that the program did not place shows centred on its parent's window, frame
    // included. Qt centres it by the top and left of a frame alone, or by a guess at one (10
    // pixels at the sides and below, 40 above), which puts its frame 20 pixels above the
    // centre under a window manager that draws a title bar and a thinner border below: here,
    // as it shows, before its window is on the screen, it is placed by the whole frame the
    // program's windows have. The dialog handles its showing first: a message box takes its
    // size then.
    if (auto* dialog = qobject_cast<QDialog*>(watched);
        type == QEvent::Show && (!box || at_scale_1) && dialog && dialog->isWindow() &&
        !dialog->testAttribute(Qt::WA_Moved)) {
        static_cast<QObject*>(dialog)->event(event);
        dialog->setGeometry(centred_on_parent(*dialog, dialog->size()));
        // Not a place of the program's own: shown again, the dialog is centred again.
        dialog->setAttribute(Qt::WA_Moved, false);
        return true;
    }
    // At scale 1 there is nothing to fit: the event goes on as it would.
    if (!box || at_scale_1) return QProxyStyle::eventFilter(watched, event);
    // As it shows, the box handles the event first (Qt sizes it then), and is fitted after,
    // all before its window is mapped. Once it is on the screen, a new layout is fitted alone:
    // Qt would size the box at its own size first, and each of the two sizes would go to the
    // window manager with the place Qt last heard the window had. While the manager frames
    // the window Qt can hear the frame's first place, the screen's top-left corner, and the box
    // went there with its title bar off the screen.
    if (type == QEvent::Show || !box->isVisible()) static_cast<QObject*>(box)->event(event);
    if (box->isVisible()) fit_message_box_to_scale(*box, [box] { return message_box_like(*box); });
    return true;
}

namespace {

// `dpi` over the logical DPI Qt uses for `window` (null: the primary screen).
double ratio_at_dpi(const QWidget* window, int dpi) {
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const double qt_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi / (qt_dpi >= 1 ? qt_dpi : 96.0);
}

void apply_interface_ratio(double ratio) {
    if (std::fabs(ratio - current_ratio) < 1e-9) return;
    keep_desktop_fonts();
    current_ratio = ratio;
    settle_application_fonts(ratio);
    // Fusion keeps what it drew (arrows among them) by size and colour, not
    // by the DPI it drew at.
    QPixmapCache::clear();

    // The widgets take the new fonts from events that Qt posts; the new metrics
    // only where a style change is announced, posted after those so that the
    // widgets lay themselves out again with both.
    for (QWidget* widget : QApplication::allWidgets())
        QCoreApplication::postEvent(widget, new QEvent(QEvent::StyleChange));
}

}  // namespace

double interface_ratio_for(const QWidget* window) {
    return ratio_at_dpi(window, get_window_dpi(window_handle(window)));
}

void apply_interface_scale(const QWidget* window) {
    apply_interface_ratio(interface_ratio_for(window));
}

void apply_interface_scale_at(const QWidget* window, int dpi) {
    apply_interface_ratio(ratio_at_dpi(window, dpi));
}

void follow_interface_scale(QWidget* window) {
    apply_interface_scale(window);
    if (QWindow* handle = window->windowHandle()) {
        QObject::connect(handle, &QWindow::screenChanged, window,
                         [window](QScreen*) { apply_interface_scale(window); });
    }
}

QFont desktop_font(const char* class_name) {
    if (!desktop_fonts) return class_name ? QApplication::font(class_name) : QApplication::font();
    if (class_name) {
        for (const auto& [name, font] : desktop_fonts->class_fonts) {
            if (std::string_view(name) == class_name) return font;
        }
    }
    return desktop_fonts->default_font;
}

namespace {

int scaled_pixels(int pixels, double scale) {
    return static_cast<int>(std::lround(pixels * scale));
}

// A size at 100 % times the scale, rounded up: no dialog is smaller than that.
int scaled_up(int pixels, double scale) {
    return static_cast<int>(std::ceil(pixels * scale - 1e-9));
}

// Runs `make_and_measure` with the application at 100 % on `screen`: the
// desktop's fonts at 96 DPI, the style's metrics as at 96 DPI and its icons
// at their own size. Qt sizes a dialog as it makes it, by the fonts the
// application has then, so a dialog made in `make_and_measure` has its size
// at 100 %. The fonts are the program's again after.
void at_hundred_percent(const QScreen* screen, const std::function<void()>& make_and_measure) {
    const double qt_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    const double ratio = qt_dpi >= 1 ? 96.0 / qt_dpi : 1.0;
    keep_desktop_fonts();
    set_application_fonts(ratio);
    measuring_ratio = ratio;
    make_and_measure();
    measuring_ratio.reset();
    settle_application_fonts(current_ratio);
}

int least_layout_width(QLayout& layout) {
    layout.activate();
    return layout.totalMinimumSize().width();
}

// Lays the box out as Qt does, with Qt's widths in pixels of 96 dpi times
// `scale`: up to 500 before its text wraps (half the screen on a narrow
// one), never more than 1000 or the screen less 480 (the whole screen when
// it is 1024 wide or less), and room for its title plus 50. Its size for
// that width; an invalid size for a box that is not laid out as Qt's are.
QSize message_box_size(QMessageBox& box, const QScreen& screen, double scale) {
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QLayout* layout = box.layout();
    if (!text || !layout) return {};
    const int screen_width = static_cast<int>(screen.availableGeometry().width() / scale);
    const int widest = scaled_pixels(
        screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000), scale);
    const int before_wrap = scaled_pixels(std::min(screen_width / 2, 500), scale);
    text->setWordWrap(false);
    int width = least_layout_width(*layout);
    if (width > before_wrap) {
        text->setWordWrap(true);
        width = std::min(std::max(before_wrap, least_layout_width(*layout)), widest);
    }
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    width = std::max(
        width,
        std::min(title.horizontalAdvance(box.windowTitle()) + scaled_pixels(50, scale), widest));
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalMinimumSize().height();
    return {width, height};
}

double program_scale(const QWidget& window) {
    return get_window_dpi(window_handle(&window)) / 96.0;
}

}  // namespace

QSize least_dialog_size(const QDialog& dialog, const std::function<const QDialog*()>& make_like) {
    const double scale = program_scale(dialog);
    if (std::fabs(scale - 1.0) < 1e-9) return {};
    QSize hundred;
    at_hundred_percent(dialog.screen(), [&] {
        // Qt gives a dialog its size as it makes it.
        if (const QDialog* like = make_like()) hundred = like->size();
    });
    if (hundred.isEmpty()) return {};
    // Within the screen, the dialog's frame included.
    return QSize(scaled_up(hundred.width(), scale), scaled_up(hundred.height(), scale))
        .boundedTo(room_on_screen(dialog));
}

void fit_message_box_to_scale(QMessageBox& box,
                              const std::function<std::unique_ptr<QMessageBox>()>& make_like) {
    const double scale = program_scale(box);
    const QScreen* screen = box.screen();
    if (std::fabs(scale - 1.0) < 1e-9 || !screen) return;
    // Its size at 100 % does not change while it is open: found once.
    const char* hundred_property = "size_at_hundred_percent";
    QSize hundred = box.property(hundred_property).toSize();
    if (!hundred.isValid()) {
        at_hundred_percent(screen, [&] {
            if (const std::unique_ptr<QMessageBox> like = make_like())
                hundred = message_box_size(*like, *screen, 1.0);
        });
        box.setProperty(hundred_property, hundred);
    }
    const QSize own = message_box_size(box, *screen, scale);
    QLayout* layout = box.layout();
    if (!own.isValid() || !hundred.isValid() || !layout) return;
    // Never larger than the screen holds with the box's frame: at a large
    // scale its size at 100 % times the scale can be more than that, and the
    // text wraps to the width there is.
    const QSize room = room_on_screen(box);
    const int width =
        std::min(std::max(own.width(), scaled_up(hundred.width(), scale)), room.width());
    if (width < own.width()) {
        if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            text->setWordWrap(true);
    }
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : own.height();
    height = std::min(std::max(height, scaled_up(hundred.height(), scale)), room.height());
    // Centred on its parent's window, worked out from that window each time:
    // Qt lays the box out again at its own size from the top left corner
    // before it comes here again, and where Qt placed the box at first need
    // not be known yet.
    box.setFixedSize(width, height);
    box.setGeometry(centred_on_parent(box, {width, height}));
    // The measures asked for new layouts, which would only repeat this one.
    QCoreApplication::removePostedEvents(&box, QEvent::LayoutRequest);
}
