#include "app/dialogs/exchange_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QRect>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <algorithm>

ExchangeDialog::ExchangeDialog(QWidget* parent) : QDialog(parent) {}

int ExchangeDialog::DoModal() {
    OnInitDialog();
    return exec();
}

void ExchangeDialog::OnInitDialog() { DoDataExchange(false); }

void ExchangeDialog::OnOK() {
    DoDataExchange(true);
    done(QDialog::Accepted);
}

void ExchangeDialog::OnCancel() { done(QDialog::Rejected); }

void ExchangeDialog::ConnectStandardButtons() {
    if (auto* ok = findChild<QAbstractButton*>(QStringLiteral("okButton"))) {
        connect(ok, &QAbstractButton::clicked, this, &ExchangeDialog::accept);
    }
    if (auto* cancel = findChild<QAbstractButton*>(QStringLiteral("cancelButton"))) {
        connect(cancel, &QAbstractButton::clicked, this, &ExchangeDialog::reject);
    }
}

namespace {

struct BaseUnits {
    int x;
    int y;
};

// The base units of `font` as dialog templates reckon them: half the rounded average width of
// the 52 Latin letters, and the font's height.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

}  // namespace

void ExchangeDialog::PlaceControls() {
    const BaseUnits base = BaseUnitsOf(font());
    const QSize size = property("dialogSize").toSize();
    QSize pixel_size(Scale(size.width(), base.x, 4), Scale(size.height(), base.y, 8));
    int left_margin = pixel_size.width();
    int widest_right = 0;
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant units = control->property("dialogRect");
        if (!units.isValid()) continue;
        const QRect rect = units.toRect();
        QRect pixels(Scale(rect.x(), base.x, 4), Scale(rect.y(), base.y, 8),
                     Scale(rect.width(), base.x, 4), Scale(rect.height(), base.y, 8));
        // Text on one line: it grows to fit this font rather than be cut off.
        const bool one_line_text = qobject_cast<QLabel*>(control) != nullptr ||
                                   qobject_cast<QCheckBox*>(control) != nullptr ||
                                   qobject_cast<QRadioButton*>(control) != nullptr;
        if (one_line_text) {
            const QSize hint = control->sizeHint();
            if (hint.height() > pixels.height()) {
                pixels.adjust(0, -(hint.height() - pixels.height()) / 2, 0, 0);
                pixels.setHeight(hint.height());
            }
            pixels.setWidth(std::max(pixels.width(), hint.width()));
        }
        control->setGeometry(pixels);
        if (!control->isHidden()) {
            left_margin = std::min(left_margin, pixels.left());
            widest_right = std::max(widest_right, pixels.right() + 1);
        }
    }
    // A control that grew past the edge widens the dialog, keeping the left margin on the right.
    pixel_size.setWidth(std::max(pixel_size.width(), widest_right + left_margin));
    if (size.isValid()) setFixedSize(pixel_size);
}

// The pictures are compiled into this static library, whose resources are only linked in when
// something asks for them.
// (Not in a namespace: the resource's initialiser is declared where this is.)
static void LoadPictures() { Q_INIT_RESOURCE(kestrune); }

QIcon ThemePicture(const QString& name) {
    static const bool loaded = (LoadPictures(), true);
    (void)loaded;
    return QIcon::fromTheme(name,
                            QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg")));
}

QIcon ProgramIcon() { return ThemePicture(QStringLiteral("kestrune")); }
