#include "app/dialogs/exchange_dialog.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QSize>
#include <QVariant>
#include <QWidget>

ExchangeDialog::ExchangeDialog(QWidget* parent) : QDialog(parent) {}

int ExchangeDialog::DoModal() {
    OnInitDialog();
    return exec();
}

void ExchangeDialog::OnInitDialog() { DoDataExchange(false); }

void ExchangeDialog::PlaceControls() { PlaceInDialogUnits(*this); }

void ExchangeDialog::OnOK() {
    DoDataExchange(true);
    done(QDialog::Accepted);
}

void ExchangeDialog::OnCancel() { done(QDialog::Rejected); }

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

void PlaceInDialogUnits(QDialog& dialog) {
    const BaseUnits base = BaseUnitsOf(dialog.font());
    const QSize size = dialog.property("dialogSize").toSize();
    if (size.isValid()) {
        dialog.setFixedSize(Scale(size.width(), base.x, 4), Scale(size.height(), base.y, 8));
    }
    for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant units = control->property("dialogRect");
        if (!units.isValid()) continue;
        const QRect rect = units.toRect();
        QRect pixels(Scale(rect.x(), base.x, 4), Scale(rect.y(), base.y, 8),
                     Scale(rect.width(), base.x, 4), Scale(rect.height(), base.y, 8));
        const bool text_control = qobject_cast<QLabel*>(control) != nullptr ||
                                  (qobject_cast<QAbstractButton*>(control) != nullptr &&
                                   control->inherits("QPushButton") == false);
        if (text_control) {
            const QSize hint = control->sizeHint();
            if (hint.height() > pixels.height()) {
                pixels.adjust(0, -(hint.height() - pixels.height()) / 2, 0, 0);
                pixels.setHeight(hint.height());
            }
            if (qobject_cast<QLabel*>(control) != nullptr && hint.width() > pixels.width()) {
                pixels.setWidth(hint.width());
            }
        }
        control->setGeometry(pixels);
    }
}

QIcon ProgramIcon() {
    return QIcon::fromTheme(QStringLiteral("kestrune"),
                            QIcon(QStringLiteral(":/icons/kestrune.svg")));
}

QIcon ThemePicture(const QString& name) {
    return QIcon::fromTheme(name,
                            QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg")));
}
