/*
 * Builds the program's light and dark looks and makes one of them current. Each theme starts from
 * a generated colour table, copied into a ColorScheme by role name. Its Components colours are
 * then set by hand, and finish() turns the result into a QPalette and a style sheet whose %name%
 * placeholders are filled from the same name tables. applyAppTheme() stores the theme, installs
 * the palette and style sheet on the application and signals ThemeNotifier. currentTheme() and the
 * liveColor() closures read that stored copy, so they follow every later switch, and the two name
 * tables also back AppTheme::role().
 */
#include "theme/app_theme.h"

#include "theme/scheme_values.h"
#include "ui/controls/icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <array>
#include <utility>

namespace theme {

namespace {

using SchemeMember = QColor ColorScheme::*;
using ComponentMember = QColor Components::*;

// Role names paired with ColorScheme members. One table serves three lookups: the generated
// entries in schemeFrom, the %name% placeholders in styleSheetFor, and the names that
// AppTheme::role accepts. A member left out of this table is never filled from the generated
// scheme, never substituted into the style sheet and never found by role().
const std::pair<const char *, SchemeMember> kSchemeRoles[] = {
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"background", &ColorScheme::background},
    {"onBackground", &ColorScheme::onBackground},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"surfaceVariant", &ColorScheme::surfaceVariant},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"surfaceTint", &ColorScheme::surfaceTint},
};

// Component names share one namespace with the scheme names in role() and styleSheetFor. None of
// them repeats a scheme name, so each %name% placeholder and each role() lookup resolves to
// exactly one member.
const std::pair<const char *, ComponentMember> kComponentRoles[] = {
    {"screenBackground", &Components::screenBackground},
    {"text", &Components::text},
    {"titleBar", &Components::titleBar},
    {"onTitleBar", &Components::onTitleBar},
    {"card", &Components::card},
    {"cardBorder", &Components::cardBorder},
    {"fab", &Components::fab},
    {"onFab", &Components::onFab},
    {"filledButton", &Components::filledButton},
    {"onFilledButton", &Components::onFilledButton},
    {"field", &Components::field},
    {"fieldBorder", &Components::fieldBorder},
    {"fieldFocusBorder", &Components::fieldFocusBorder},
    {"divider", &Components::divider},
    {"snackBar", &Components::snackBar},
    {"onSnackBar", &Components::onSnackBar},
    {"selectedRow", &Components::selectedRow},
    {"countBadge", &Components::countBadge},
    {"onCountBadge", &Components::onCountBadge},
    {"rail", &Components::rail},
};

// Copies a generated table into a ColorScheme by matching names in a nested linear search.
// Generated names absent from kSchemeRoles are ignored. Roles the table does not name keep a
// default-constructed, invalid QColor, as does any hex text QColor cannot parse; buildAppTheme's
// outlineVariant.isValid() test guards against this.
template <std::size_t N>
ColorScheme schemeFrom(const generated::SchemeRole (&table)[N])
{
    ColorScheme s;
    for (const auto &entry : table) {
        for (const auto &[name, member] : kSchemeRoles) {
            if (qstrcmp(name, entry.name) == 0)
                s.*member = QColor(QLatin1String(entry.hex));
        }
    }
    return s;
}

// Sets the alpha rather than multiplying it, so a colour that is already translucent ends up with
// exactly `alpha`. An opaque colour at 0.38 prints through cssColor as "rgba(r, g, b, 0.380)".
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The palette carries colours the style sheet does not set, such as link and highlight. setColor
// without a group sets every group, so the Disabled text overrides at the end must come after
// those calls or they would be overwritten.
QPalette paletteFor(const ColorScheme &s, const Components &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.screenBackground);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.field);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.onError);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.tertiary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.inverseOnSurface);
    p.setColor(QPalette::Light, s.surfaceBright);
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    const QColor disabledText = withAlpha(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Style sheets take images only from files: the drop-down arrow is the icon font's
// expand glyph, drawn once per colour into a folder that goes away with the program.
QString arrowImage(const QColor &color)
{
    // Static, so the folder and the images already drawn in it live until the program exits. The
    // file name holds the colour's ARGB value as eight hex digits, so each distinct colour is
    // drawn once, and later calls only test whether the file exists.
    static QTemporaryDir dir;
    // Painting the glyph needs a GUI application. Without one, or without a usable folder, the
    // path is empty and the style sheet ends up with an empty url().
    if (!dir.isValid() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QString path = dir.filePath(QStringLiteral("expand-%1.png").arg(color.rgba(), 8, 16, QLatin1Char('0')));
    if (!QFileInfo::exists(path)) {
        // Drawn at 48 × 48 for a down-arrow that the style sheet sizes at 20 × 20, which leaves
        // 2.4 image pixels for each displayed pixel.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ui::paintGlyph(painter, QRectF(0, 0, 48, 48), ui::Glyph::ExpandMore, color);
        painter.end();
        image.save(path);
    }
    return path;
}

QString styleSheetFor(const ColorScheme &s, const Components &c)
{
    // Selectors with object names and dynamic properties keep the style sheet the one
    // place where the look is decided; the pieces only tag themselves.
    QString css = QStringLiteral(R"css(
QMainWindow, ui--PageStack, ui--Page { background: %screenBackground%; }
QWidget { color: %text%; }
QToolTip { background: %inverseSurface%; color: %inverseOnSurface%; border: none; padding: 4px 8px; border-radius: 4px; }

#ruridoTitleBar { background: %titleBar%; }
#ruridoTitleBar QLabel { color: %onTitleBar%; font-size: 20px; }
#ruridoTitleBar QToolButton { color: %onTitleBar%; background: transparent; border: none; border-radius: 20px; padding: 8px; }
#ruridoTitleBar QToolButton:hover { background: %titleHover%; }

QListView, QListWidget { background: transparent; border: none; outline: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %outlineVariant%; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: %outline%; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QListView::item, QListWidget::item { border-radius: 14px; padding: 4px 16px; }
QListView::item:hover, QListWidget::item:hover { background: %rowHover%; }
QListView::item:selected, QListWidget::item:selected { background: %secondaryContainer%; color: %onSecondaryContainer%; }

QFrame[card="true"] { background: %card%; border: 1px solid %cardBorder%; border-radius: 20px; }
QFrame[outlinedBox="true"] { background: transparent; border: 1px solid %outlineVariant%; border-radius: 12px; }

QAbstractButton#ruridoFab { background: %fab%; color: %onFab%; border: none; border-radius: 18px; }

QPushButton { background: transparent; color: %primary%; border: none; border-radius: 14px; padding: 10px 16px; font-weight: 600; }
QPushButton:hover { background: %primaryHover%; }
QPushButton:disabled { color: %disabledText%; }
QPushButton[filled="true"] { background: %filledButton%; color: %onFilledButton%; }
QPushButton[filled="true"]:hover { background: %filledHover%; }
QPushButton[filled="true"]:disabled { background: %disabledFill%; color: %disabledText%; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDateEdit, QTimeEdit, QComboBox {
    background: %field%; border: 1px solid %fieldBorder%; border-radius: 14px; padding: 14px 16px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDateEdit:focus, QTimeEdit:focus, QComboBox:focus {
    border: 1.6px solid %fieldFocusBorder%; }

QComboBox::drop-down { border: none; background: transparent; width: 32px; }
QComboBox::down-arrow { image: url(%arrowImage%); width: 20px; height: 20px; }
QComboBox::down-arrow:disabled { image: url(%arrowImageDisabled%); }
QComboBox QAbstractItemView { background: %surfaceContainer%; color: %onSurface%; border: 1px solid %outlineVariant%;
    selection-background-color: %secondaryContainer%; selection-color: %onSecondaryContainer%; outline: none; }

QFrame[divider="true"] { background: %divider%; border: none; min-height: 1px; max-height: 1px; }

#ruridoSnackBar { background: %snackBar%; border-radius: 8px; }
#ruridoSnackBar QLabel { color: %onSnackBar%; }

#ruridoBanner { background: %surfaceContainerHigh%; border-bottom: 1px solid %divider%; }
#ruridoBanner QLabel { color: %onSurface%; }

#ruridoSheetPanel { background: %surfaceContainerLow%; border-top-left-radius: 28px; border-top-right-radius: 28px; }
#ruridoSheetPanel QPushButton { color: %onSurface%; text-align: left; font-weight: normal; padding: 14px 24px; border-radius: 0px; }
#ruridoSheetPanel QPushButton:hover { background: %rowHover%; }

QDialog { background: %surfaceContainerHigh%; }

QLabel[tone="muted"] { color: %onSurfaceVariant%; }
QLabel[tone="primary"] { color: %primary%; }
QLabel[tone="error"] { color: %error%; }
QLabel[box="error"] { background: %errorContainer%; color: %onErrorContainer%; border-radius: 12px; padding: 12px; }

QPushButton[buttonStyle="filled"] { background: %filledButton%; color: %onFilledButton%; }
QPushButton[buttonStyle="filled"]:hover { background: %filledHover%; }
QPushButton[buttonStyle="filled"]:disabled { background: %disabledFill%; color: %disabledText%; }
QPushButton[buttonStyle="outlined"] { border: 1px solid %outline%; padding: 9px 15px; }
QPushButton[buttonStyle="outlined"]:disabled { border-color: %disabledFill%; }
QPushButton[buttonStyle="danger"] { background: %error%; color: %onError%; }
QPushButton[buttonStyle="danger"]:hover { background: %dangerHover%; }
QPushButton[buttonStyle="danger"]:disabled { background: %disabledFill%; color: %disabledText%; }
QPushButton[buttonStyle="dangerText"] { color: %error%; }
QPushButton[buttonStyle="dangerText"]:hover { background: %errorHover%; }

QPushButton[chip="true"] { background: transparent; color: %onSurfaceVariant%; border: 1px solid %outlineVariant%;
    border-radius: 8px; padding: 6px 12px; font-weight: 500; }
QPushButton[chip="true"]:hover { background: %rowHover%; }
QPushButton[chip="true"]:checked { background: %secondaryContainer%; color: %onSecondaryContainer%; border-color: %secondaryContainer%; }
QPushButton[chip="true"]:focus { border-color: %primary%; }

QToolButton#ruridoFab[extended="true"] { padding: 0px 20px 0px 16px; font-weight: 600; }
QToolButton[iconButton="true"] { background: transparent; border: none; border-radius: 20px; padding: 8px; }
QToolButton[iconButton="true"]:hover { background: %rowHover%; }
QToolButton[iconButton="true"][filled="true"] { background: %filledButton%; color: %onFilledButton%; }
QToolButton[iconButton="true"][filled="true"]:disabled { background: %disabledFill%; }
QPushButton[filled="true"][busy="true"]:disabled, QToolButton[iconButton="true"][filled="true"][busy="true"]:disabled {
    background: %filledButton%; color: %onFilledButton%; }
QPushButton[buttonStyle="danger"][busy="true"]:disabled { background: %error%; color: %onError%; }

QPlainTextEdit[growing="true"] { background: %field%; border: 1px solid %fieldBorder%; border-radius: 14px; padding: 6px 10px; }
QPlainTextEdit[growing="true"]:focus { border: 1.6px solid %fieldFocusBorder%; }
QPlainTextEdit[growing="true"][filled="true"], QPlainTextEdit[growing="true"][filled="true"]:focus {
    background: %surfaceContainerHighest%; border: none; border-radius: 20px; }
/* After the field looks above: an editor inside a TextField draws no box of its own. */
QLineEdit[fieldEditor="true"], QLineEdit[fieldEditor="true"]:focus, QPlainTextEdit[fieldEditor="true"],
QPlainTextEdit[fieldEditor="true"]:focus, QPlainTextEdit[growing="true"][fieldEditor="true"]:focus { background: transparent; border: none; padding: 0px; }
#ruridoFieldError { color: %error%; font-size: 12px; padding: 2px 16px 0px 16px; }

#ruridoSheetHandle { background: %onSurfaceVariant%; border-radius: 2px; }
#ruridoDialogPanel { background: %surfaceContainerHigh%; border-radius: 28px; }
#ruridoDialogPanel QScrollArea, #ruridoDialogPanel #ruridoDialogBody { background: transparent; }
#ruridoDialogTitle { font-size: 22px; }
#ruridoDrawerPanel { background: %surfaceContainerLow%; border-top-right-radius: 16px; border-bottom-right-radius: 16px; }

#MessageDetailView, #messageActions { background: %card%; }
#messageScroll, #messageScroll > QWidget > QWidget#messageContent { background: transparent; }
#PhishingWarningBanner { background: %errorContainer%; border-radius: 12px; }
#PhishingWarningBanner QLabel { color: %onErrorContainer%; }
#ruridoListMessage { font-size: 15px; color: %onSurfaceVariant%; }
#ruridoPickerHeadline { font-size: 30px; color: %onSurface%; }
#ruridoPickerMonth { color: %onSurfaceVariant%; padding: 8px 12px; }
#ruridoDatePicker QAbstractItemView { background: transparent; selection-background-color: transparent;
    selection-color: %onSurface%; border: none; outline: none; }
#ruridoPickerYears::item { border-radius: 18px; padding: 8px; }
#ruridoPickerYears::item:selected { background: %primary%; color: %onPrimary%; }
QSpinBox[timeField="true"] { background: %surfaceContainerHighest%; color: %onSurface%; border: 2px solid transparent;
    border-radius: 8px; padding: 0px; font-size: 44px; }
QSpinBox[timeField="true"]:focus { background: %primaryContainer%; color: %onPrimaryContainer%; border-color: %primary%; }
#ruridoTimeColon { font-size: 44px; color: %onSurface%; }

/* The chat's answer field is as tall as the round send button beside it: a pill. */
QPlainTextEdit#chatAnswer, QPlainTextEdit#chatAnswer:focus { padding: 7px 14px; font-size: 15px; }
QToolButton#chatSend { border-radius: 22px; padding: 10px; }

QFrame[vdivider="true"] { background: %divider%; border: none; min-width: 1px; max-width: 1px; }

#FolderDrawer[embedded="true"] { background: %surfaceContainerLow%; }
#FolderDrawer QPushButton#signatureButton { padding: 6px 10px; }
#inboxListArea, #inboxListArea #emptyPage, #inboxListArea #emptyContent, #inboxListArea #loadingPage {
    background: %surface%; }
#readingPane { background: %screenBackground%; }

#AppRail { background: %rail%; }
QToolButton#railItem { border: none; border-radius: 14px; background: transparent; }
QToolButton#railItem[railEnabled="true"] { background: %primary%; }
QToolButton#railItem[railEnabled="true"]:hover { background: %filledHover%; }
QToolButton#railItem:focus { border: 2px solid %outline%; }
)css");
    // put replaces every %key% occurrence with the colour text from cssColor. A placeholder whose
    // key is never put stays in the sheet literally, so each %name% in the text above needs a role
    // table entry or an explicit put below.
    const auto put = [&css](const char *key, const QColor &color) {
        css.replace(QLatin1Char('%') + QLatin1String(key) + QLatin1Char('%'), cssColor(color));
    };
    // A key is matched together with its percent signs, so %surface% cannot touch %onSurface% or
    // %surfaceContainer%, and the order of these colour puts does not change the result.
    for (const auto &[name, member] : kComponentRoles)
        put(name, c.*member);
    for (const auto &[name, member] : kSchemeRoles)
        put(name, s.*member);
    // Derived colours that have no table entry. The hover and disabled shades are a base colour at
    // a fixed alpha, while filledHover and dangerHover are opaque and 12% lighter through
    // QColor::lighter(112).
    put("titleHover", withAlpha(c.onTitleBar, 0.12));
    put("rowHover", withAlpha(s.onSurface, 0.06));
    put("primaryHover", withAlpha(s.primary, 0.08));
    put("filledHover", c.filledButton.lighter(112));
    put("disabledText", withAlpha(s.onSurface, 0.38));
    put("disabledFill", withAlpha(s.onSurface, 0.12));
    // These are image paths, not colours, so they bypass put and cssColor. "%arrowImage%" cannot
    // match inside "%arrowImageDisabled%", because its closing percent sign must follow directly.
    css.replace(QStringLiteral("%arrowImage%"), arrowImage(s.onSurfaceVariant));
    css.replace(QStringLiteral("%arrowImageDisabled%"), arrowImage(withAlpha(s.onSurface, 0.38)));
    put("dangerHover", s.error.lighter(112));
    put("errorHover", withAlpha(s.error, 0.08));
    return css;
}

// The palette and style sheet are computed from the final scheme and components, so every colour
// change has to happen before this call; edits to t made afterwards would not reach them.
AppTheme finish(AppTheme t)
{
    t.palette = paletteFor(t.scheme, t.components);
    t.styleSheet = styleSheetFor(t.scheme, t.components);
    return t;
}

}  // namespace

// Opaque colours become "#RRGGBB" in upper case, for example "#0F6CBD". Any other alpha becomes
// rgba with the alpha as a fraction to three places, so white at 0.12 gives "rgba(255, 255, 255,
// 0.120)".
QString cssColor(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Looks a name up in the scheme table first, then in the component table. Names are matched as
// Latin-1 bytes and case-sensitively, and an unknown name gives an invalid QColor.
QColor AppTheme::role(const QString &name) const
{
    const QByteArray key = name.toLatin1();
    for (const auto &[n, member] : kSchemeRoles) {
        if (key == n)
            return scheme.*member;
    }
    for (const auto &[n, member] : kComponentRoles) {
        if (key == n)
            return components.*member;
    }
    return {};
}

// The light theme is the generated light scheme with some roles pinned to fixed colours. Its
// components are mostly fixed colours or scheme roles at partial alpha.
AppTheme buildAppTheme()
{
    AppTheme t;
    t.dark = false;
    t.scheme = schemeFrom(generated::kLightScheme);
    // Brand colours replace the generated ones; the rest of the scheme stays generated.
    t.scheme.primary = QColor(0x0F, 0x6C, 0xBD);
    t.scheme.secondary = QColor(0x2B, 0x88, 0xD8);
    t.scheme.tertiary = QColor(0x60, 0x5E, 0x5C);
    t.scheme.surface = QColor(Qt::white);
    // Set after primary is overridden, so the tint follows the pinned colour rather than the
    // generated one.
    t.scheme.surfaceTint = t.scheme.primary;

    Components &c = t.components;
    const QColor white(Qt::white);
    // Borders fall back to on-background when the scheme lacks outline-variant.
    const QColor borderBase =
        t.scheme.outlineVariant.isValid() ? t.scheme.outlineVariant : t.scheme.onBackground;
    c.screenBackground = QColor(0xF3, 0xF2, 0xF1);
    c.text = QColor(0x20, 0x1F, 0x1E);
    c.titleBar = QColor(0x0F, 0x6C, 0xBD);
    c.onTitleBar = white;
    c.card = white;
    // Card and field borders use the same base at 40% and 50% alpha, so a field border is drawn
    // less transparent than a card border.
    c.cardBorder = withAlpha(borderBase, 0.40);
    c.fab = QColor(0x0F, 0x6C, 0xBD);
    c.onFab = white;
    c.filledButton = QColor(0x0F, 0x6C, 0xBD);
    c.onFilledButton = white;
    c.field = white;
    c.fieldBorder = withAlpha(borderBase, 0.50);
    c.fieldFocusBorder = QColor(0x0F, 0x6C, 0xBD);
    c.divider = withAlpha(QColor(0x60, 0x5E, 0x5C), 0.15);
    c.snackBar = t.scheme.inverseSurface;
    c.onSnackBar = t.scheme.inverseOnSurface;
    c.selectedRow = withAlpha(t.scheme.primaryContainer, 0.55);
    c.countBadge = withAlpha(t.scheme.primary, 0.12);
    c.onCountBadge = t.scheme.primary;
    // The rail takes scheme.surface, which was pinned to white above, not the generated value.
    c.rail = t.scheme.surface;
    return finish(t);
}

// The dark theme keeps the generated dark scheme unchanged and derives every component from its
// roles, except screenBackground, which is a fixed colour.
AppTheme buildAppDarkTheme()
{
    AppTheme t;
    t.dark = true;
    t.scheme = schemeFrom(generated::kDarkScheme);
    const ColorScheme &s = t.scheme;
    Components &c = t.components;
    c.screenBackground = QColor(0x12, 0x13, 0x16);
    c.text = s.onSurface;
    c.titleBar = s.surface;
    c.onTitleBar = s.onSurface;
    c.card = s.surfaceContainerLow;
    c.cardBorder = withAlpha(s.outlineVariant, 0.40);
    c.fab = s.primaryContainer;
    c.onFab = s.onPrimaryContainer;
    c.filledButton = s.primary;
    c.onFilledButton = s.onPrimary;
    c.field = s.surfaceContainerHighest;
    c.fieldBorder = withAlpha(s.outlineVariant, 0.50);
    c.fieldFocusBorder = s.primary;
    c.divider = withAlpha(s.outlineVariant, 0.60);
    c.snackBar = s.inverseSurface;
    c.onSnackBar = s.inverseOnSurface;
    c.selectedRow = withAlpha(s.primaryContainer, 0.60);
    c.countBadge = withAlpha(s.primary, 0.16);
    c.onCountBadge = s.primary;
    // The dark surface is the screen's own colour: a step up from the folder panel's.
    c.rail = s.surfaceContainerHigh;
    return finish(t);
}

namespace {
// Function-local static, filled with the light theme on first use so currentTheme() has a value
// before applyAppTheme runs; each applyAppTheme then replaces it wholesale. If it is first reached
// before a QGuiApplication exists, its style sheet carries empty arrow paths, because arrowImage
// returns nothing then.
AppTheme &currentStorage()
{
    static AppTheme theme = buildAppTheme();
    return theme;
}
}  // namespace

void applyAppTheme(QApplication &app, const AppTheme &theme)
{
    // The theme is stored before the style sheet is applied and the signal is sent. Anything that
    // reacts to either, the liveColor closures included, therefore already reads the new colours.
    currentStorage() = theme;
    QApplication::setPalette(theme.palette);
    app.setStyleSheet(theme.styleSheet);
    Q_EMIT ThemeNotifier::instance().themeChanged();
}

// One notifier per process, created on first use; C++ makes that first initialisation thread-safe.
ThemeNotifier &ThemeNotifier::instance()
{
    static ThemeNotifier notifier;
    return notifier;
}

// Returns a closure over the member pointer, not over a colour. Each call reads currentTheme()
// anew, so a widget holding the closure follows later theme switches without reconnecting.
std::function<QColor()> liveColor(QColor ColorScheme::*role)
{
    return [role] { return currentTheme().scheme.*role; };
}

std::function<QColor()> liveColor(QColor Components::*role)
{
    return [role] { return currentTheme().components.*role; };
}

// The reference stays valid for the whole run, but applyAppTheme overwrites what it refers to, so
// callers that need a stable snapshot must copy it.
const AppTheme &currentTheme()
{
    return currentStorage();
}

}  // namespace theme
